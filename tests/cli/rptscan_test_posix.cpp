// The command against what only POSIX sets up here: permission bits and a
// device that is always full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/rptscan_fixture.h"

namespace {

using test_support::Conserved;
using test_support::kCannotDropPowers;
using test_support::Result;
using test_support::RunProgram;
using test_support::TakeSnapshot;
using test_support::TempDir;

TEST_F(RptscanSample, FailedMoveExitsWithOneAndSaysWhy) {
    ASSERT_EQ(::chmod((Data() + "2023").c_str(), 0555), 0);
    const Result result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    if (result.status == kCannotDropPowers) GTEST_SKIP() << "cannot drop the access override";
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("/2023/notes.rpt is NOT a report file. Moving file...FAILED.\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("rptscan: rename(" + Data() + "2023/notes.rpt): Permission denied\n"),
              std::string::npos)
        << result.err;
    ::chmod((Data() + "2023").c_str(), 0755);
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

TEST_F(RptscanSample, OutputFolderThatIsALinkInsideTheSourceEndsTheScanAndSaysWhy) {
    TempDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (Data() + "Non-reports").c_str()), 0);
    const Result result = Rptscan({Data(), Output()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Verifying output folder exists...FAILED. Exiting scan.\n");
    EXPECT_EQ(
        result.err,
        "rptscan: opendir(" + Data() +
            "Non-reports): a symbolic link inside the source folder, which is never followed\n");
    EXPECT_TRUE(elsewhere.Names().empty());
}

TEST_F(RptscanSample, LogThatCannotBeWrittenExitsWithOne) {
    const Result result = RunProgram(RPTSCAN_BINARY, {Data(), Output()}, false, "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rptscan: could not write the log"), std::string::npos) << result.err;
}

TEST_F(RptscanSample, UnlistableFolderIsReportedAndExitsWithOne) {
    ASSERT_EQ(::chmod((Data() + "2023").c_str(), 0), 0);
    const Result result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    ::chmod((Data() + "2023").c_str(), 0755);
    if (result.status == kCannotDropPowers) GTEST_SKIP() << "cannot drop the access override";
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("Report file scan complete.\n")) << result.out;
    EXPECT_EQ(result.err,
              "rptscan: not searched: opendir(" + Data() + "2023/): Permission denied\n");
}

TEST_F(RptscanSample, AReadOnlyOutputFolderIsNamedAsTheProblem) {
    // Without its journal the folder is not used at all.
    ASSERT_EQ(::mkdir(Output().c_str(), 0555), 0);
    Result result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    if (result.status == kCannotDropPowers) GTEST_SKIP() << "cannot drop the access override";
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("Verifying output folder exists...FAILED. Exiting scan.\n"));
    EXPECT_EQ(result.err, "rptscan: open(" + Output() + ".move-journal): Permission denied\n");
    // With its journal made by an earlier scan, each move names the folder.
    ::chmod(Output().c_str(), 0755);
    ASSERT_EQ(::mkdir((dir_ / "empty").c_str(), 0755), 0);
    ASSERT_EQ(Rptscan({dir_ / "empty/", Output()}).status, 0);
    ::chmod(Output().c_str(), 0555);
    result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    ::chmod(Output().c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rptscan: rename(" + Output() + "notes.rpt): Permission denied\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

// Starts rptscan with `args`, its standard output going to `out`.
pid_t Start(const std::vector<std::string>& args, int out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(RPTSCAN_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(RPTSCAN_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

std::size_t CountFiles(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != ".move-journal") ++n;
    }
    return n;
}

std::size_t CountMoved(const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("Moving file...moved"); at != std::string::npos;
         at = log.find("Moving file...moved", at + 1)) {
        ++n;
    }
    return n;
}

TEST(RptscanKilled, TheLogLosesAtMostTheLineInProgress) {
    test_support::TempDir dir;
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        test_support::WriteFile(dir / ("D/f" + std::to_string(i) + ".rpt"), "no report");
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = Start({dir / "D/", dir / "out/"}, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string log;
    char buffer[4096];
    // Kill it as soon as a few moves have been logged.
    while (CountMoved(log) < 20) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "the log stopped before 20 moves:\n" << log;
        log.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, SIGKILL);
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        log.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t moved = CountFiles(dir / "out");
    const std::size_t logged = CountMoved(log);
    if (moved == kFiles) GTEST_SKIP() << "the scan ended before it could be killed";
    // Every logged move happened; at most the one in progress is missing.
    EXPECT_LE(logged, moved);
    EXPECT_GE(logged + 1, moved) << log;
    // The next scan finishes the job, and no file is lost.
    EXPECT_EQ(Rptscan({dir / "D/", dir / "out/"}).status, 0);
    EXPECT_EQ(CountFiles(dir / "out"), static_cast<std::size_t>(kFiles));
}

TEST(RptscanConcurrent, TwoScansIntoOneFolderNeverRace) {
    for (int round = 0; round < 5; ++round) {
        test_support::TempDir dir;
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i) {
            test_support::WriteFile(
                dir / ("D/s" + std::to_string(i % 7) + "/x.rpt" + std::to_string(i)),
                "no report " + std::to_string(i));
        }
        const auto before = TakeSnapshot({dir.path()});
        std::vector<std::string> logs;
        std::vector<pid_t> pids;
        std::vector<int> outs;
        for (int i = 0; i < 2; ++i) {
            const std::string log = dir / ("log" + std::to_string(i));
            outs.push_back(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
            pids.push_back(Start({dir / "D/", dir / "out/"}, outs.back()));
            logs.push_back(log);
        }
        std::string all;
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ::waitpid(pids[i], &status, 0);
            ::close(outs[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
            all += test_support::ReadFile(logs[i]);
            std::filesystem::remove(logs[i]);
        }
        EXPECT_EQ(all.find("FAILED"), std::string::npos) << all;
        EXPECT_EQ(CountMoved(all), static_cast<std::size_t>(kFiles)) << all;
        EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
    }
}

}  // namespace
