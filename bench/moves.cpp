// bench-moves: what the moves cost, measured in-process on real files with
// the scan the tool runs (its log going nowhere). Three rows:
//
//   numbered   N files all named x.rpt (one per folder) moved into one folder,
//              time per file at N and at N/4: about 1 when finding a free
//              " (n)" name takes linear time, about 4 when it is quadratic.
//   journal    N files moved within one file system with the move journal,
//              against the same moves without it.
//   undo       --undo of a scan's N moves, against the scan that made them.
//   across     N files moved to another file system and back (FOLDER and
//              /dev/shm, a tmpfs) whose originals are held until the end of the
//              scan, as where no lease can be taken (a scan by another
//              account, a share), against the same moves whose originals are
//              deleted at once under a lease. The quiet period that the end
//              of a scan waits is set to 0 here: it is one fixed wait a scan.
//
//   bench-moves ROW FOLDER N PAIRS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ab_report.h"
#include "platform/test_seams.h"
#include "scan/quarantine.h"
#include "scan/scan.h"
#include "scan/undo.h"

namespace {

namespace fs = std::filesystem;

class NullSink : public LogSink {
  public:
    void Append(const AnsiString&) override {}
};

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Seconds that `job` takes.
double Time(const std::function<void()>& job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A source folder with `files` subfolders holding one x.rpt each, and no
// output folder yet.
void SameNames(const fs::path& root, long files) {
    fs::remove_all(root);
    for (long i = 0; i < files; ++i) {
        const fs::path folder = root / "src" / std::to_string(i);
        fs::create_directories(folder);
        Write(folder / "x.rpt", "Not a report " + std::to_string(i) + "\r\n");
    }
    fs::create_directories(root / "out");
}

double ScanSeconds(const fs::path& source, const fs::path& output,
                   const ScanOptions& options = {}) {
    NullSink sink;
    return Time([&] { RunScan(source.string() + "/", output.string() + "/", sink, options); });
}

int Numbered(const fs::path& root, long files, int pairs) {
    bench::AbSamples s{"numbered names, " + std::to_string(files) + " files of one name",
                       std::to_string(files) + " of one name, per file",
                       std::to_string(files / 4) + " of one name, per file",
                       "s",
                       {},
                       {}};
    for (int i = 0; i <= pairs; ++i) {
        SameNames(root, files);
        const double a = ScanSeconds(root / "src", root / "out") / static_cast<double>(files);
        SameNames(root, files / 4);
        const double b = ScanSeconds(root / "src", root / "out") / static_cast<double>(files / 4);
        if (i == 0) continue;  // warm-up
        s.a.push_back(a);
        s.b.push_back(b);
    }
    fs::remove_all(root);
    bench::Report(s);
    return 0;
}

// A flat folder of `files` non-report files in root/1, and root/2 empty.
void Flat(const fs::path& root, long files) {
    fs::remove_all(root);
    fs::create_directories(root / "1");
    fs::create_directories(root / "2");
    for (long i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%07ld.rpt", i);
        Write(root / "1" / name, "Not a report: a letter saved with the wrong name.\r\n");
    }
}

int Journal(const fs::path& root, long files, int pairs) {
    bench::AbSamples s{"moves within one file system, " + std::to_string(files) + " files",
                       "with the journal",
                       "without the journal",
                       "s",
                       {},
                       {}};
    Flat(root, files);
    int sample = 0;  // each sample empties folder 1 + sample % 2 into the other
    const auto next = [&] {
        const fs::path from = root / std::to_string(1 + sample % 2);
        const fs::path to = root / std::to_string(1 + ++sample % 2);
        return ScanSeconds(from, to);
    };
    for (int i = 0; i <= pairs; ++i) {
        const double a = next();
        SetJournalOffForTesting(true);
        const double b = next();
        SetJournalOffForTesting(false);
        if (i == 0) continue;
        s.a.push_back(a);
        s.b.push_back(b);
    }
    fs::remove_all(root);
    bench::Report(s);
    return 0;
}

int Across(const fs::path& root, long files, int pairs) {
    bench::AbSamples s{"moves to another file system, " + std::to_string(files) + " files",
                       "originals held, then removed",
                       "originals deleted at once",
                       "s",
                       {},
                       {}};
    Flat(root, files);
    const fs::path other = fs::path("/dev/shm") / ("bench-moves-" + std::to_string(::getpid()));
    fs::remove_all(other);
    fs::create_directories(other);
    ScanOptions options;
    options.heldQuiet = std::chrono::milliseconds(0);
    // Each sample moves the files there and back: both directions, as a
    // disk and a tmpfs flush differently.
    const auto next = [&] {
        return ScanSeconds(root / "1", other, options) + ScanSeconds(other, root / "1", options);
    };
    for (int i = 0; i <= pairs; ++i) {
        SetLeaseOffForTesting(true);
        const double a = next();
        SetLeaseOffForTesting(false);
        const double b = next();
        if (i == 0) continue;
        s.a.push_back(a);
        s.b.push_back(b);
    }
    fs::remove_all(other);
    fs::remove_all(root);
    bench::Report(s);
    return 0;
}

int Undo(const fs::path& root, long files, int pairs) {
    bench::AbSamples s{"undo, " + std::to_string(files) + " moves",
                       "rptscan --undo",
                       "the scan that made the moves",
                       "s",
                       {},
                       {}};
    Flat(root, files);
    for (int i = 0; i <= pairs; ++i) {
        const double b = ScanSeconds(root / "1", root / "2");
        const double a = Time(
            [&] { UndoLastScan((root / "2").string(), false, [](const AnsiString&) {}, nullptr); });
        if (i == 0) continue;
        s.a.push_back(a);
        s.b.push_back(b);
    }
    fs::remove_all(root);
    bench::Report(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc == 5 ? std::atol(argv[3]) : 0;
    const int pairs = argc == 5 ? std::atoi(argv[4]) : 0;
    if (files < 4 || pairs < 1) {
        std::fprintf(stderr, "usage: bench-moves numbered|journal|undo|across FOLDER N PAIRS\n");
        return 2;
    }
    const std::string row = argv[1];
    const fs::path root = argv[2];
    if (row == "numbered") return Numbered(root, files, pairs);
    if (row == "journal") return Journal(root, files, pairs);
    if (row == "across") return Across(root, files, pairs);
    if (row == "undo") return Undo(root, files, pairs);
    std::fprintf(stderr, "bench-moves: unknown row %s\n", row.c_str());
    return 2;
}
