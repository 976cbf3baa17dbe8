// bench-window-log: the same scan, moving every file of one folder into
// another, with its log going into the real window's log box (TfrmMain on
// Qt's offscreen platform) or through rptscan's standard-output sink (the
// rptscan command itself, output to /dev/null). Samples alternate between
// the two and the files move back and forth between FOLDER1 and FOLDER2, so
// every sample is the same job: a flat folder of non-report files emptied
// into an empty sibling.
//
//   bench-window-log FOLDER1 FOLDER2 PAIRS RPTSCAN
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ab_report.h"
#include "app/qt/main_form.h"
#include "process_run.h"

namespace {

std::size_t FilesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.is_regular_file() && entry.path().filename().string()[0] != '.';
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::atoi(argv[3]) < 1) {
        std::fprintf(stderr, "usage: bench-window-log FOLDER1 FOLDER2 PAIRS RPTSCAN\n");
        return 2;
    }
    const std::string folders[2] = {std::string(argv[1]) + "/", std::string(argv[2]) + "/"};
    const int pairs = std::atoi(argv[3]);
    const std::string rptscan = argv[4];
    const std::size_t files = FilesIn(folders[0]) + FilesIn(folders[1]);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No settings object: the folders are typed into the boxes, as a user may.
    TfrmMain window([] { return std::unique_ptr<CQuorvelSettings>(); });
    window.show();
    QApplication::processEvents();

    int sample = 0;  // each sample empties folders[sample % 2] into the other
    auto throughWindow = [&] {
        const std::string& from = folders[sample % 2];
        const std::string& to = folders[++sample % 2];
        window.memoLog->clear();
        window.txtSourceFolder->setText(QString::fromStdString(from));
        window.txtOutputFolder->setText(QString::fromStdString(to));
        const auto start = std::chrono::steady_clock::now();
        window.cmdScanClick();
        // The scan runs off the window's thread; its log arrives meanwhile.
        while (window.ScanRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();  // the repaint the user would see
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto throughCommand = [&] {
        const std::string& from = folders[sample % 2];
        const std::string& to = folders[++sample % 2];
        return bench::RunProcess({rptscan, from, to}).seconds;
    };

    throughWindow();  // warm-up
    throughCommand();
    bench::AbSamples samples{"scan moving " + std::to_string(files) + " files, log sink",
                             "window log box (TfrmMain)",
                             "rptscan stdout sink",
                             "s",
                             {},
                             {}};
    for (int i = 0; i < pairs; ++i) {
        samples.a.push_back(throughWindow());
        samples.b.push_back(throughCommand());
    }
    const std::size_t left = FilesIn(folders[0]), arrived = FilesIn(folders[1]);
    if (left != 0 && arrived != 0) {
        std::fprintf(stderr, "bench-window-log: files were not all moved (%zu and %zu left)\n",
                     left, arrived);
        return 1;
    }
    bench::Report(samples);
    return 0;
}
