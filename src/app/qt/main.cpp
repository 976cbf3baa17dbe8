// Process entry of rptscan-gui: starts Qt, opens the main window and runs
// the event loop until it closes. Arguments are ignored and the exit code is
// always 0; an exception that escapes is shown to the user instead.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "app/qt/main_form.h"
#include "platform/exception.h"

namespace {

// Qt must not be unwound by an exception from an event handler, so one that
// escapes a handler ends the event loop here and is shown by main.
class GuardedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Exception& e) {
            Fail(e.Message);
        } catch (...) {
            Fail(AnsiString());
        }
        return false;
    }

    void RethrowFailure() const {
        if (failed_) throw Exception(failure_);
    }

  private:
    void Fail(const AnsiString& message) {
        if (!failed_) {
            failed_ = true;
            failure_ = message;
        }
        quit();
    }

    bool failed_ = false;
    AnsiString failure_;
};

void ShowException(const AnsiString& message) {
    std::fprintf(stderr, "rptscan-gui: %s\n", message.c_str());
    const AnsiString shown = ExceptionDisplayText(message);
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                          QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
}

}  // namespace

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rptscan"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/rptscan/rptscan.png")));
    // Qt gives every top-level window its own task-bar entry, so the main
    // window needs no extra step for that.
    try {
        TfrmMain form;
        frmMain = &form;
        form.show();
        QApplication::exec();
        frmMain = nullptr;
        app.RethrowFailure();
    } catch (const Exception& e) {
        ShowException(e.Message);
    } catch (...) {
        // Anything else is shown as the platform's exception with no message.
        ShowException(AnsiString());
    }
    return 0;
}
