/*
 * Runs the Windows program: builds the form, publishes it as frmMain, shows it and pumps messages
 * until the loop ends. A failure stored by a message handler is rethrown after the loop, so every
 * exception meets the same error report; the result is always 0.
 */
#include "app/win32/application.h"

#include <cstdio>

#include "platform/exception.h"
#include "platform/utf16.h"

void RunMessageLoop(TfrmMain& form) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) form.ProcessMessage(msg);
    form.RethrowFailure();
}

void ShowException(const AnsiString& message) {
    std::fprintf(stderr, "rptscan-gui: %s\n", message.c_str());
    MessageBoxW(nullptr, Utf8ToWide(ExceptionDisplayText(message)).c_str(), L"rptscan",
                MB_OK | MB_ICONERROR);
}

int RunApplication(int showCommand, const FormFactory& createForm) {
    try {
        const std::unique_ptr<TfrmMain> form = createForm();
        // Unwinding destroys the form before either catch, and its destructor clears frmMain.
        frmMain = form.get();
        form->Show(showCommand);
        RunMessageLoop(*form);
    } catch (const Exception& e) {
        ShowException(e.Message);
    } catch (...) {
        ShowException(AnsiString());
    }
    return 0;
}
