// The pieces of the command's help that differ per system: where the product's
// INI file is looked for, and which keys or signals stop the command. Each is
// whole lines of at most 79 columns, ending in a line break.
#pragma once

enum class HelpTopic { kIniPlaces, kStopKeys };

const char* UsageHelpText(HelpTopic topic);
