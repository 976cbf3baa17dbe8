// Identifiers of rptscan-gui.exe's resources, shared by the resource script
// and the code.
#pragma once

#define IDI_RPTSCAN 1
