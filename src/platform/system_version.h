// Which system the tool runs on, where the code must choose between two ways
// of doing one job. Never throws; answers the same on every call.
#pragma once

// True only on the legacy Windows family (95, 98, Me), whose shell cannot
// create a whole folder path in one call; false everywhere else.
bool IsLegacyWindowsFamily();
