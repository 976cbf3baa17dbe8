// The process entry's steps on Windows: the main window, the thread's
// message loop, and the display of an exception that ends the program.
#pragma once

#include <functional>
#include <memory>

#include "app/win32/main_form.h"

// Runs the thread's message loop for `form` until the window is closed (or
// a handler fails: its exception is rethrown here).
void RunMessageLoop(TfrmMain& form);

// Shows an exception's message the way the program reports a failure that
// ended it: an error box titled "rptscan" with one OK button, its text as
// ExceptionDisplayText gives it. Waits until the user has closed it.
void ShowException(const AnsiString& message);

// Builds the main window with `createForm`, shows it with `showCommand`
// (SW_SHOWNORMAL and the like), runs the message loop until it closes, and
// shows an exception that escapes any of it with ShowException; any other
// exception is shown as one with no message. Answers the exit code, which
// is always 0.
using FormFactory = std::function<std::unique_ptr<TfrmMain>()>;
int RunApplication(int showCommand, const FormFactory& createForm);
