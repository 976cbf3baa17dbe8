// The separator between the parts of a path on the platform the tool is
// built for; each platform provides its own definition.
#pragma once

extern const char kPathDelim;
