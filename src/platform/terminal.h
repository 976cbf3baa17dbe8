// Whether the command's standard streams reach a person at a terminal (a
// console window on Windows), for output that only makes sense there, such
// as a status line redrawn in place.
#pragma once

enum class StandardStream { kOutput, kError };

bool IsTerminal(StandardStream stream);
