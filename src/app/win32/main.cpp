// Process entry of rptscan-gui.exe: opens the main window and runs the
// message loop until it closes. Arguments are ignored and the exit code is
// always 0; an exception that escapes is shown to the user instead.
#include <windows.h>

#include "app/win32/application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    return RunApplication(showCommand, [] { return std::make_unique<TfrmMain>(); });
}
