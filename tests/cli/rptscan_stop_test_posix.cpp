// rptscan stopped by real signals at real moments of a real scan: the exit
// status, the one line on standard error, every file whole in exactly one
// place and nothing for the next scan to settle.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

#include "cli/rptscan_fixture.h"
#include "support/child_process.h"
#include "support/report_bytes.h"

namespace {

using test_support::ChildProcess;
using test_support::Conserved;
using test_support::OtherFileSystemFolder;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;
namespace fs = std::filesystem;

struct StopSignal {
    const char* name;
    int signal;
    int status;
};

std::string SignalName(const ::testing::TestParamInfo<StopSignal>& info) {
    return info.param.name;
}

// Waits until `done` holds, ten seconds at most.
template <typename Done>
bool WaitFor(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class RptscanStop : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string elsewhere = OtherFileSystemFolder();
        // Across file systems each move is a flushed copy: a scan long enough
        // to be caught in its moves, and copies to be caught in.
        if (!elsewhere.empty()) outParent_ = std::make_unique<TempDir>(elsewhere);
        out_ = outParent_ ? outParent_->path() + "/out/" : src_ / "out/";
    }
    std::string Data() const { return src_ / "Data/"; }
    Snapshot Both() const {
        std::vector<std::string> roots{src_.path()};
        if (outParent_) roots.push_back(outParent_->path());
        return TakeSnapshot(roots);
    }
    // The files in the output folder, the journal left out.
    std::size_t InOutput() const {
        if (!fs::exists(out_)) return 0;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(out_)) {
            if (entry.path().filename() != ".scan-lock") ++count;
        }
        return count;
    }
    // Runs rptscan with its output in files; `act` runs while it does.
    template <typename Act>
    test_support::Result Run(const std::vector<std::string>& args, Act act, bool* bySignal) {
        const std::string outPath = io_ / "out", errPath = io_ / "err";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        test_support::Result result;
        {
            ChildProcess child(RPTSCAN_BINARY, args, out, err);
            act(child, outPath);
            result.status = child.Wait(bySignal);
        }
        ::close(out);
        ::close(err);
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        return result;
    }
    // A scan after the stopped one: it settles nothing, so it says nothing on
    // standard error, and moves what the stopped one left.
    void ExpectNothingToSettle(const Snapshot& before) {
        const test_support::Result again = Rptscan({Data(), out_});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "");
        EXPECT_TRUE(Conserved(before, Both()));
    }

    TempDir src_;
    TempDir io_;
    std::unique_ptr<TempDir> outParent_;
    std::string out_;
};

// A scan's log has begun once its first line is out: the handlers are in.
bool LogBegun(const std::string& outPath) {
    return fs::file_size(outPath) > 0;
}

class RptscanStopAtRandom : public RptscanStop, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(RptscanStopAtRandom, LeavesEveryFileWholeInOnePlaceAndSaysSo) {
    std::mt19937 random(GetParam().signal);
    const std::regex stoppedLine("rptscan: scan stopped; ([0-9]+) files? moved\n$");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(src_.Path() / "Data");
        if (fs::exists(out_)) fs::remove_all(out_);
        for (int folder = 0; folder < 10; ++folder) {
            for (int file = 0; file < 40; ++file) {
                const std::string name =
                    "Data/f" + std::to_string(folder) + "/n" + std::to_string(file) + ".rpt";
                WriteFile(src_ / name, "not a report: " + name);
            }
            WriteFile(src_ / ("Data/f" + std::to_string(folder) + "/r.rpt"),
                      test_support::ReportBytes(std::to_string(folder + 1), "r"));
        }
        // A copy large enough to be caught in, at a random place in the order.
        WriteFile(src_ / ("Data/f" + std::to_string(round) + "/big.rpt"),
                  std::string(8 << 20, static_cast<char>('a' + round)));
        const Snapshot before = Both();
        const int delayUs = std::uniform_int_distribution<int>(0, 60000)(random);

        bool bySignal = false;
        const test_support::Result result = Run(
            {Data(), out_},
            [&](ChildProcess& child, const std::string& outPath) {
                ASSERT_TRUE(WaitFor([&] { return LogBegun(outPath) || !child.Running(); }));
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                child.Signal(GetParam().signal);
            },
            &bySignal);

        EXPECT_FALSE(bySignal);
        std::smatch moved;
        if (result.status == 0) {
            // Done before the signal came.
            EXPECT_TRUE(result.out.ends_with("Report file scan complete.\n"));
        } else {
            EXPECT_EQ(result.status, GetParam().status) << result.err;
            ASSERT_TRUE(std::regex_search(result.err, moved, stoppedLine)) << result.err;
            EXPECT_EQ(std::stoul(moved[1]), InOutput());
            EXPECT_TRUE(result.out.ends_with("Report file scan stopped.\n")) << result.out;
            EXPECT_EQ(result.out.find("complete"), std::string::npos);
        }
        EXPECT_TRUE(Conserved(before, Both()));
        ExpectNothingToSettle(before);
    }
}

INSTANTIATE_TEST_SUITE_P(By, RptscanStopAtRandom,
                         ::testing::Values(StopSignal{"Interrupt", SIGINT, 130},
                                           StopSignal{"Terminate", SIGTERM, 143}),
                         SignalName);

// The name a copy has while it is made.
bool CopyUnderWay(const std::string& folder) {
    if (!fs::exists(folder)) return false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".partial-move-") &&
            fs::file_size(entry.path()) > 0) {
            return true;
        }
    }
    return false;
}

TEST_F(RptscanStop, AnInterruptDuringALargeCopyAbandonsIt) {
    if (!outParent_) GTEST_SKIP() << "no other file system";
    const std::string big(64 << 20, 'b');
    WriteFile(src_ / "Data/big.rpt", big);
    const Snapshot before = Both();

    bool bySignal = false;
    const test_support::Result result = Run(
        {Data(), out_},
        [&](ChildProcess& child, const std::string&) {
            ASSERT_TRUE(WaitFor([&] { return CopyUnderWay(out_) || !child.Running(); }));
            child.Signal(SIGINT);
        },
        &bySignal);

    EXPECT_FALSE(bySignal);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "rptscan: scan stopped; 0 files moved\n");
    EXPECT_TRUE(
        result.out.ends_with("/big.rpt is NOT a report file. Moving file...stopped.\n"
                             "Report file scan stopped.\n"))
        << result.out;
    EXPECT_EQ(InOutput(), 0u);
    EXPECT_TRUE(Conserved(before, Both()));
    ExpectNothingToSettle(before);
}

TEST_F(RptscanStop, ASecondStopSignalEndsItAtOnceAndTheNextScanSettles) {
    if (!outParent_) GTEST_SKIP() << "no other file system";
    WriteFile(src_ / "Data/big.rpt", std::string(64 << 20, 'b'));
    const Snapshot before = Both();

    bool bySignal = false;
    const test_support::Result result = Run(
        {Data(), out_},
        [&](ChildProcess& child, const std::string&) {
            ASSERT_TRUE(WaitFor([&] { return CopyUnderWay(out_) || !child.Running(); }));
            // Two different signals, so that the second is not merged into
            // the first while that is pending; either may be handled first.
            child.Signal(SIGINT);
            child.Signal(SIGTERM);
        },
        &bySignal);

    // Ended by the signal itself, not by a stopped scan's exit.
    EXPECT_TRUE(bySignal);
    EXPECT_TRUE(result.status == 128 + SIGINT || result.status == 128 + SIGTERM) << result.status;
    // The journal settles whatever that left: the copy goes, the file stays.
    const test_support::Result again = Rptscan({Data(), out_});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Conserved(before, Both()));
}

// Holds the output folder's lock as another scan would.
class HeldLock {
  public:
    explicit HeldLock(const std::string& journal) {
        fd_ = ::open(journal.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock");
    }
    ~HeldLock() { ::close(fd_); }

  private:
    int fd_ = -1;
};

struct LockWaitCase {
    const char* name;
    std::vector<std::string> args;  // %OUT% is the output folder
    std::string stdoutEnd;
    std::string stoppedLine;
};

class RptscanLockWait : public RptscanStop, public ::testing::WithParamInterface<LockWaitCase> {};

TEST_P(RptscanLockWait, AStopEndsTheWaitForAnotherScanAtOnce) {
    WriteFile(src_ / "Data/a.rpt", "not a report");
    fs::create_directories(out_);
    // An undo waits for the lock only when there is a scan to undo.
    if (GetParam().args[0] == "--undo") {
        ASSERT_EQ(Rptscan({Data(), out_}).status, 0);
    }
    const Snapshot before = Both();
    HeldLock held(out_ + ".scan-lock");
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg == "%OUT%" ? out_ : arg == "%DATA%" ? Data() : arg);
    }

    bool bySignal = false;
    const std::string errPath = io_ / "err";
    const test_support::Result result = Run(
        args,
        [&](ChildProcess& child, const std::string&) {
            ASSERT_TRUE(WaitFor([&] {
                return ReadFile(errPath).find("waiting for another scan") != std::string::npos ||
                       !child.Running();
            }));
            child.Signal(SIGTERM);
        },
        &bySignal);

    EXPECT_FALSE(bySignal);
    EXPECT_EQ(result.status, 143) << result.err;
    EXPECT_TRUE(result.err.ends_with(GetParam().stoppedLine)) << result.err;
    EXPECT_TRUE(result.out.ends_with(GetParam().stdoutEnd)) << result.out;
    EXPECT_TRUE(Conserved(before, Both()));
}

INSTANTIATE_TEST_SUITE_P(
    Of, RptscanLockWait,
    ::testing::Values(
        LockWaitCase{"Scan",
                     {"%DATA%", "%OUT%"},
                     "Verifying output folder exists...stopped.\n"
                     "Report file scan stopped.\n",
                     "rptscan: scan stopped; 0 files moved\n"},
        LockWaitCase{"Undo", {"--undo", "%OUT%"}, "", "rptscan: undo stopped; 0 files moved\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RptscanStop, AnInterruptedUndoSaysHowManyFilesWentBack) {
    for (int file = 0; file < 300; ++file) {
        WriteFile(src_ / ("Data/n" + std::to_string(file) + ".rpt"),
                  "not a report " + std::to_string(file));
    }
    const Snapshot before = Both();
    ASSERT_EQ(Rptscan({Data(), out_}).status, 0);

    bool bySignal = false;
    const test_support::Result result = Run(
        {"--undo", out_},
        [&](ChildProcess& child, const std::string& outPath) {
            ASSERT_TRUE(WaitFor([&] { return LogBegun(outPath) || !child.Running(); }));
            child.Signal(SIGINT);
        },
        &bySignal);

    EXPECT_FALSE(bySignal);
    EXPECT_TRUE(Conserved(before, Both()));
    if (result.status != 0) {
        EXPECT_EQ(result.status, 130) << result.err;
        const std::regex stoppedLine("rptscan: undo stopped; ([0-9]+) files? moved\n$");
        std::smatch moved;
        ASSERT_TRUE(std::regex_search(result.err, moved, stoppedLine)) << result.err;
        EXPECT_EQ(std::stoul(moved[1]), 300u - InOutput());
    }
    // Another undo puts back the rest.
    const test_support::Result rest = Rptscan({"--undo", out_});
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(InOutput(), 0u);
}

}  // namespace
