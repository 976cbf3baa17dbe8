// bench-share-moves: real scans on a share, side by side. Each run gets the
// same tree, made afresh on the local backing folder, and a fresh mount of
// rptscan-test-fs over it, so that every side starts with cold caches and
// the requests it makes can be counted; the mount's settings are those of
// the command line. The first side (A) is timed against each other side
// alternately, A B A B ..., after a warm-up run of each; beside the times,
// the requests of one move: the run's requests less those of the same
// program doing everything but the moves (its dry run), per file moved.
//
//   bench-share-moves ROW PAIRS DATA TEST-FS FS-OPTIONS GEN-COMMAND SIDE...
//
// FS-OPTIONS is one argument of rptscan-test-fs options ("--delay-us 500
// --threads 64 ..."); GEN-COMMAND makes the tree in DATA/back/Data, which it
// names by the word {}. A SIDE is NAME=KIND:PROGRAM, where KIND is
// "rptscan" (PROGRAM [--dry-run] SRC/ OUT/) or "loop" (PROGRAM --move SRC
// OUT, and PROGRAM SRC for its dry run: bench-floor).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ab_report.h"
#include "process_run.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench-share-moves: %s\n", message.c_str());
    std::exit(2);
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct Side {
    std::string name;
    bool loop = false;
    std::string program;

    std::vector<std::string> Command(const fs::path& source, const fs::path& output,
                                     bool dry) const {
        if (loop) {
            if (dry) return {program, source.string()};
            return {program, "--move", source.string(), output.string()};
        }
        std::vector<std::string> command{program};
        if (dry) command.push_back("--dry-run");
        command.push_back(source.string() + "/");
        command.push_back(output.string() + "/");
        return command;
    }
};

Side ParseSide(const std::string& text) {
    const auto equals = text.find('=');
    const auto colon = text.find(':', equals == std::string::npos ? 0 : equals);
    if (equals == std::string::npos || colon == std::string::npos) Fail("bad side " + text);
    Side side{text.substr(0, equals), false, text.substr(colon + 1)};
    const std::string kind = text.substr(equals + 1, colon - equals - 1);
    if (kind != "rptscan" && kind != "loop") Fail("unknown kind " + kind);
    side.loop = kind == "loop";
    return side;
}

dev_t DeviceOf(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

class Bench {
  public:
    Bench(const fs::path& data, const std::string& testFs, const std::string& fsOptions,
          const std::vector<std::string>& gen)
        : data_(data), testFs_(testFs), fsOptions_(Words(fsOptions)), gen_(gen) {}

    struct Run {
        double seconds = 0;
        long requests = 0;
        long moved = 0;
    };

    // One run of `side` on a fresh tree and a fresh mount.
    Run Once(const Side& side, bool dry) {
        Fresh();
        Mount();
        const bench::ProcessRun run =
            bench::RunProcess(side.Command(mount_ / "Data", mount_ / "out", dry));
        Run result;
        result.seconds = run.seconds;
        result.requests = Unmount();
        result.moved = Moved();
        return result;
    }

  private:
    void Fresh() {
        fs::remove_all(back_);
        fs::create_directories(back_);
        std::vector<std::string> command = gen_;
        for (std::string& word : command) {
            if (word == "{}") word = (back_ / "Data").string();
        }
        bench::RunProcess(command);
        fs::create_directories(mount_);
    }

    void Mount() {
        fs::remove(counts_);
        const dev_t before = DeviceOf(mount_);
        std::vector<std::string> args = {testFs_, back_.string(), mount_.string(), "--counts",
                                         counts_.string()};
        args.insert(args.end(), fsOptions_.begin(), fsOptions_.end());
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) Fail("fork failed");
        if (pid_ == 0) {
            // The file system's own lines (its goodbye on unmount) go to its log.
            const int log = ::open((data_ / "fs.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 2000 && DeviceOf(mount_) == before; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) Fail("the share could not be mounted");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (DeviceOf(mount_) == before) Fail("the share was not mounted in time");
    }

    // The requests the mount served.
    long Unmount() {
        bench::RunProcess({"fusermount3", "-u", mount_.string()});
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::ifstream in(counts_);
        std::string word;
        long requests = -1;
        in >> word >> requests;
        if (word != "requests") Fail("no request counts in " + counts_.string());
        return requests;
    }

    long Moved() const {
        long moved = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(back_ / "out", ignored)) {
            moved += entry.path().filename().string()[0] != '.';
        }
        return moved;
    }

    fs::path data_;
    fs::path back_ = data_ / "back";
    fs::path mount_ = data_ / "share";
    fs::path counts_ = data_ / "counts";
    std::string testFs_;
    std::vector<std::string> fsOptions_;
    std::vector<std::string> gen_;
    pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 8) {
        std::fprintf(stderr,
                     "usage: bench-share-moves ROW PAIRS DATA TEST-FS FS-OPTIONS GEN-COMMAND "
                     "SIDE SIDE...\n");
        return 2;
    }
    const std::string row = args[0];
    const int pairs = std::atoi(args[1].c_str());
    Bench bench(args[2], args[3], args[4], Words(args[5]));
    std::vector<Side> sides;
    for (std::size_t i = 6; i < args.size(); ++i) sides.push_back(ParseSide(args[i]));
    if (pairs < 1) Fail("at least one pair");

    // What each side costs without its moves, for the requests of a move.
    std::vector<long> dryRequests;
    for (const Side& side : sides) {
        const Bench::Run dry = bench.Once(side, true);
        dryRequests.push_back(dry.requests);
        bench.Once(side, false);  // warm-up
    }
    const Side& a = sides[0];
    for (std::size_t s = 1; s < sides.size(); ++s) {
        const Side& b = sides[s];
        bench::AbSamples time{row, a.name, b.name, "s", {}, {}};
        bench::AbSamples requests{row + " (requests a move)", a.name, b.name, "requests", {}, {}};
        long movedA = 0, movedB = 0;
        for (int i = 0; i < pairs; ++i) {
            const Bench::Run runA = bench.Once(a, false);
            const Bench::Run runB = bench.Once(b, false);
            movedA = runA.moved;
            movedB = runB.moved;
            time.a.push_back(runA.seconds);
            time.b.push_back(runB.seconds);
            const auto perMove = [](const Bench::Run& run, long dry) {
                return run.moved > 0 ? static_cast<double>(run.requests - dry) /
                                           static_cast<double>(run.moved)
                                     : 0.0;
            };
            requests.a.push_back(perMove(runA, dryRequests[0]));
            requests.b.push_back(perMove(runB, dryRequests[s]));
        }
        std::printf("%s: %ld files moved, %ld requests without the moves | %s: %ld moved, %ld\n",
                    a.name.c_str(), movedA, dryRequests[0], b.name.c_str(), movedB, dryRequests[s]);
        bench::Report(time);
        bench::Report(requests);
    }
    return 0;
}
