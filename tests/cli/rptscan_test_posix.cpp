// The command against what only POSIX sets up here: permission bits, a
// device that is always full, the sample tree made by a shell script, names
// with line breaks, and the system's own wording of errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/rptscan_fixture.h"
#include "scan/moves_in_flight.h"
#include "support/report_bytes.h"

namespace {

using test_support::Conserved;
using test_support::Exists;
using test_support::kCannotDropPowers;
using test_support::ReadFile;
using test_support::Result;
using test_support::RunProgram;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

// Splits the output on '\n' with getline. A last line without '\n' still counts, and a final '\n'
// adds no empty line. Any '\r' would stay inside its line, which is why the scan test checks for
// '\r' on its own.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scan with one job is recorded, then undone. The tree must then equal before_ so that the
// second run starts from identical input. A run with seven jobs must then print the same log and
// leave the same tree, so the log order and the names given to moved files cannot depend on how
// the work is split.
TEST_F(RptscanSample, AnyNumberOfJobsPrintsTheSameLogAndMakesTheSameMoves) {
    const Result one = Rptscan({"--jobs", "1", Data(), Output()});
    ASSERT_EQ(one.status, 0) << one.err;
    const Snapshot moved = TakeSnapshot({dir_.path()});
    ASSERT_EQ(Rptscan({"--undo", Output()}).status, 0);
    std::filesystem::remove_all(Output());  // left with only its journal
    ASSERT_EQ(TakeSnapshot({dir_.path()}), before_);
    const Result many = Rptscan({"--jobs", "7", Data(), Output()});
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(TakeSnapshot({dir_.path()}), moved);
}

// Another scan that never lets go of the folder: a scan and an undo wait
// --wait seconds, say so once, and fail with the reason, having done nothing.
TEST_F(RptscanSample, ALockNeverLetGoEndsTheWaitAfterWaitSeconds) {
    ASSERT_EQ(::mkdir(Output().c_str(), 0755), 0);
    ASSERT_EQ(Rptscan({Data() + "2023/", Output()}).status, 0);  // gives --undo a journal
    const Snapshot before = TakeSnapshot({dir_.path()});
    // The lock file is opened without O_CREAT, so this relies on the .scan-lock left by the scan
    // just above. If it is absent, the ASSERT stops the test.
    const int other = ::open((Output() + ".scan-lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // flock belongs to this open file description, so the child's own lock attempt on the same
    // file conflicts with it until close below.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // Exactly two lines are expected: the wait is announced once, then the failure names the lock
    // file and the time it was held, which here is the 1 second given with --wait.
    const std::string said = "rptscan: waiting for another scan into " + Output() +
                             " to finish\nrptscan: lock(" + Output() +
                             ".scan-lock): another scan held it for 1 second\n";
    // --wait is placed before the folders in one run and after the --undo operand in the other, so
    // its position on the command line must not matter.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--wait", "1", Data(), Output()},
          std::vector<std::string>{"--undo", Output(), "--wait", "1"}}) {
        SCOPED_TRACE(args[0]);
        const auto start = std::chrono::steady_clock::now();
        const Result result = Rptscan(args);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, said);
        // The wait must last the full second. The ten-second ceiling only catches a wait that
        // ignores --wait.
        EXPECT_GE(waited, std::chrono::seconds(1));
        EXPECT_LT(waited, std::chrono::seconds(10));
        // Neither the scan nor the undo may change anything while the lock is held.
        EXPECT_EQ(TakeSnapshot({dir_.path()}), before);
    }
    ::close(other);
}

TEST_F(RptscanSample, OutputFolderThatIsALinkInsideTheSourceEndsTheScanAndSaysWhy) {
    TempDir elsewhere;
    // The link stands at Data/Non-reports, where the relative-folder test below shows Output()
    // points, so the output folder itself would be a link inside the source.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (Data() + "Non-reports").c_str()), 0);
    const Result result = Rptscan({Data(), Output()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Verifying output folder exists...FAILED. Exiting scan.\n");
    EXPECT_EQ(
        result.err,
        "rptscan: opendir(" + Data() +
            "Non-reports): a symbolic link inside the source folder, which is never followed\n");
    // Nothing may reach the link's target.
    EXPECT_TRUE(elsewhere.Names().empty());
}

TEST_F(RptscanSample, LogThatCannotBeWrittenExitsWithOne) {
    // Standard output goes to /dev/full, where every write fails. The command must notice that the
    // log could not be written, rather than exit with 0.
    const Result result = RunProgram(RPTSCAN_BINARY, {Data(), Output()}, false, "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rptscan: could not write the log"), std::string::npos) << result.err;
}

// Permission bits that stop one step of a scan run by an ordinary user: the
// exit status is 1, the log says which step failed, standard error names the
// path at fault, and no file is lost. Folder texts use {data} and {output}.
struct PermissionCase {
    // Shown by PrintTo and used as the test name suffix, so it must be a valid identifier.
    const char* name;
    const char* folder;  // its bits are set to `mode`; made so when missing
    mode_t mode;
    // The output folder and its lock are made by an earlier scan first.
    bool lockedBefore;
    const char* out;  // the log holds this, at its end with `outEnds`
    bool outEnds;
    const char* err;  // standard error is this, or holds it without `errWhole`
    bool errWhole;
};

// GoogleTest calls this for parameters in messages, so a case prints as its name instead of as raw
// struct bytes.
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class RptscanPermission : public RptscanSample,
                          public ::testing::WithParamInterface<PermissionCase> {
  protected:
    // Replaces every {data} and {output} with the fixture's folders. For example, with Data()
    // "/t/Data/", "{data}2023/notes.rpt" becomes "/t/Data/2023/notes.rpt". The search restarts
    // from the beginning after each replacement, so a folder text must not itself contain a mark.
    std::string Text(std::string text) const {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"{data}", Data()}, {"{output}", Output()}}) {
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), value);
        }
        return text;
    }
};

TEST_P(RptscanPermission, StopsItsStepAndNamesThePathAtFault) {
    const PermissionCase& c = GetParam();
    // An empty folder is scanned into Output() while its bits are still open, which leaves the
    // output folder and its .scan-lock in place before the bits change.
    if (c.lockedBefore) {
        ASSERT_EQ(::mkdir((dir_ / "empty").c_str(), 0755), 0);
        ASSERT_EQ(Rptscan({dir_ / "empty/", Output()}).status, 0);
    }
    const std::string folder = Text(c.folder);
    // The output folder does not exist before a scan, so it is made here. chmod still follows,
    // because mkdir's mode is reduced by the umask.
    if (!Exists(folder)) {
        ASSERT_EQ(::mkdir(folder.c_str(), c.mode), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    // Run without the privilege that overrides permission bits; otherwise every step would
    // succeed. kCannotDropPowers means this could not be arranged, and the test is then skipped.
    const Result result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    ::chmod(folder.c_str(), 0755);
    if (result.status == kCannotDropPowers) GTEST_SKIP() << "cannot drop the access override";
    EXPECT_EQ(result.status, 1);
    if (c.outEnds) {
        EXPECT_TRUE(result.out.ends_with(Text(c.out))) << result.out;
    } else {
        EXPECT_NE(result.out.find(Text(c.out)), std::string::npos) << result.out;
    }
    if (c.errWhole) {
        EXPECT_EQ(result.err, Text(c.err));
    } else {
        EXPECT_NE(result.err.find(Text(c.err)), std::string::npos) << result.err;
    }
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

// All four cases exit with 1. A case whose step stops the scan compares the end of the log, and a
// case with later moves still running only looks for its line somewhere in the log.
INSTANTIATE_TEST_SUITE_P(
    Bits, RptscanPermission,
    ::testing::Values(
        // A move out of a folder that may not be written fails, and says so.
        PermissionCase{"FailedMove", "{data}2023", 0555, false,
                       "/2023/notes.rpt is NOT a report file. Moving file...FAILED.\n", false,
                       "rptscan: rename({data}2023/notes.rpt): Permission denied\n", false},
        // A folder that cannot be listed is reported; the rest is scanned.
        PermissionCase{"UnlistableFolder", "{data}2023", 0, false, "Report file scan complete.\n",
                       true, "rptscan: not searched: opendir({data}2023/): Permission denied\n",
                       true},
        // Without its lock the output folder is not used at all.
        PermissionCase{"ReadOnlyOutputFolder", "{output}", 0555, false,
                       "Verifying output folder exists...FAILED. Exiting scan.\n", true,
                       "rptscan: open({output}.scan-lock): Permission denied\n", true},
        // With its lock made by an earlier scan, each move names the folder.
        PermissionCase{"ReadOnlyOutputFolderWithItsLock", "{output}", 0555, true,
                       "is NOT a report file. Moving file...FAILED.\n", false,
                       "rptscan: rename({output}notes.rpt): Permission denied\n", false}),
    [](const ::testing::TestParamInfo<PermissionCase>& info) { return info.param.name; });

// Starts rptscan with `args`, its standard output going to `out`.
pid_t Start(const std::vector<std::string>& args, int out) {
    // The child sends standard output to out and standard error to /dev/null, then execs the
    // binary with its own path as argv[0]. It exits 127 if exec fails. The parent returns at once,
    // so the caller must waitpid. const_cast only satisfies execv's signature.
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

// Counts the direct entries of folder, leaving out .scan-lock, so after a scan into it the count
// is the number of files moved there.
std::size_t CountFiles(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != ".scan-lock") ++n;
    }
    return n;
}

// Counts occurrences of the phrase, resuming one character after each match. A line cut off before
// "moved" by a kill is not counted.
std::size_t CountMoved(const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("Moving file...moved"); at != std::string::npos;
         at = log.find("Moving file...moved", at + 1)) {
        ++n;
    }
    return n;
}

TEST(RptscanKilled, TheLogLosesAtMostTheLinesOfTheMovesInFlight) {
    test_support::TempDir dir;
    // Enough files that the scan is still moving when it is killed after 20 logged moves.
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
        // A read of 0 means the child closed standard output, that is, it ended, before logging 20
        // moves.
        ASSERT_GT(n, 0) << "the log stopped before 20 moves:\n" << log;
        log.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, SIGKILL);
    // Collects whatever the child had written before SIGKILL, until end of file.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        log.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t moved = CountFiles(dir / "out");
    const std::size_t logged = CountMoved(log);
    // If all 3000 files were moved, the kill came too late to test anything.
    if (moved == kFiles) GTEST_SKIP() << "the scan ended before it could be killed";
    // Every logged move happened; at most those in flight are missing.
    EXPECT_LE(logged, moved);
    EXPECT_GE(logged + kMovesInFlight, moved) << log;
    // The next scan finishes the job, and no file is lost.
    EXPECT_EQ(Rptscan({dir / "D/", dir / "out/"}).status, 0);
    EXPECT_EQ(CountFiles(dir / "out"), static_cast<std::size_t>(kFiles));
}

TEST(RptscanConcurrent, TwoScansIntoOneFolderNeverRace) {
    // Five fresh rounds, because a race between the two scans may show up only some of the time.
    for (int round = 0; round < 5; ++round) {
        test_support::TempDir dir;
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i) {
            // 300 files named x.rpt0 to x.rpt299 are spread over s0 to s6 by i % 7, each with
            // distinct content so that Conserved can tell them apart.
            test_support::WriteFile(
                dir / ("D/s" + std::to_string(i % 7) + "/x.rpt" + std::to_string(i)),
                "no report " + std::to_string(i));
        }
        const auto before = TakeSnapshot({dir.path()});
        std::vector<std::string> logs;
        std::vector<pid_t> pids;
        std::vector<int> outs;
        // Both scans are started before either is waited for, each logging to its own file.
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
        // Across both logs there is no failure, and exactly 300 moves: each file was moved once,
        // by one scan or the other.
        EXPECT_EQ(all.find("FAILED"), std::string::npos) << all;
        EXPECT_EQ(CountMoved(all), static_cast<std::size_t>(kFiles)) << all;
        EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
    }
}

TEST_F(RptscanSample, ScanPrintsTheLogWithPlainLineEnds) {
    const Result result = Rptscan({Data(), Output()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 5u) << result.out;
    // The first four lines, then one line per moved file, then the closing line. 4 + 8 + 1 lines
    // show that the four of the twelve listed files that are reports print nothing.
    EXPECT_EQ(lines[0], "Verifying output folder exists...did not exist.");
    EXPECT_EQ(lines[1], "Creating output folder...created.");
    EXPECT_EQ(lines[2], "Loading report file list...12 report files found.");
    EXPECT_EQ(lines[3], "Scanning report files...");
    EXPECT_EQ(lines.back(), "Report file scan complete.");
    const auto moved = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" is NOT a report file. Moving file...moved") != std::string::npos;
    });
    EXPECT_EQ(moved, 8);
    EXPECT_EQ(lines.size(), 4u + 8u + 1u);
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
    // Two sample names pinned by where they end up: old.RPT.bak is found in the output folder, and
    // .backup/Smith 1041.rpt is still in the source.
    EXPECT_TRUE(Exists(Output() + "old.RPT.bak"));
    EXPECT_TRUE(Exists(Data() + ".backup/Smith 1041.rpt"));
}

TEST_F(RptscanSample, DryRunChangesNothing) {
    // --dry-run reports every step, marked as skipped. The tree must equal before_, and the output
    // folder must not be created.
    const Result result = Rptscan({"--dry-run", Data(), Output()});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Creating output folder...skipped (dry run).");
    const auto skipped = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" is NOT a report file. Moving file...skipped (dry run).");
    });
    EXPECT_EQ(skipped, 8);
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
    EXPECT_FALSE(Exists(Output()));
}

TEST_F(RptscanSample, OutputFolderThatCannotBeMadeExitsWithOneAndSaysWhy) {
    // The output path runs through readme.txt, a file. mkdir fails with EEXIST on that first
    // component, and the message names it rather than the whole output path.
    const Result result = Rptscan({Data(), Data() + "readme.txt/out/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("Creating output folder...FAILED. Exiting scan.\n"));
    EXPECT_EQ(result.err, "rptscan: mkdir(" + Data() + "readme.txt): File exists\n");
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
}

TEST(Rptscan, SampleScriptRefusesToOverwriteATree) {
    TempDir dir;
    // The sample script is run twice on one folder. The second run must refuse with status 1 and
    // say the tree already exists.
    ASSERT_EQ(RunProgram("/bin/bash", {RPTSCAN_SAMPLE_SCRIPT, dir.path()}).status, 0);
    const Result again = RunProgram("/bin/bash", {RPTSCAN_SAMPLE_SCRIPT, dir.path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);
}

TEST_F(RptscanSample, RelativeFoldersAreTakenFromTheCurrentFolder) {
    const Result result =
        RunProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" Data/ Data/Non-reports/", "sh",
                               dir_.path(), RPTSCAN_BINARY});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Creating output folder...created.\n"), std::string::npos);
    EXPECT_NE(result.out.find("\n/2024/March/notes.rpt is NOT a report file. Moving file...moved"),
              std::string::npos)
        << result.out;
    // A name already taken in the output gets " (2)" before its extension, as "notes (2).rpt"
    // shows.
    EXPECT_TRUE(Exists(Output() + "notes (2).rpt"));
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

TEST_F(RptscanSample, UndoPutsTheLastScanBackOnce) {
    ASSERT_EQ(Rptscan({Data(), Output()}).status, 0);
    // The dry undo prints one "would be restored" line for each of the 8 moves. The real undo then
    // restores the tree exactly, and a second undo finds nothing left and still exits with 0.
    const Result dry = Rptscan({"--undo", Output(), "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 8) << dry.out;
    EXPECT_NE(
        dry.out.find(Data() + "2024/March/notes.rpt: would be restored from " + Output() + "notes"),
        std::string::npos)
        << dry.out;

    const Result undo = Rptscan({"--undo", Output()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 8) << undo.out;
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);

    const Result again = Rptscan({"--undo", Output()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "nothing to undo in " + Output() + "\n");
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
}

// A source folder that cannot be searched ends the command before anything
// is made: one line on standard error, exit status 1.
struct SourceCase {
    const char* name;
    const char* source;  // "@" stands for the test's folder
    const char* reason;
};

class RptscanSource : public ::testing::TestWithParam<SourceCase> {};

// An empty standard output shows the failure comes before the first log line, and the output
// folder is never made.
TEST_P(RptscanSource, ThatCannotBeSearchedFailsAndMakesNothing) {
    TempDir dir;
    WriteFile(dir / "file", "a file, not a folder");
    std::string source = GetParam().source;
    // "@/nonexistent/" becomes the temporary folder followed by "/nonexistent/".
    if (source.starts_with("@")) source = dir.path() + source.substr(1);
    const Result result = Rptscan({source, dir / "out/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("rptscan: ")) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(Exists(dir / "out"));
}

// Each reason is matched as part of the message: a system error after the closing parenthesis of
// the named path, or a message of its own for an empty source text.
INSTANTIATE_TEST_SUITE_P(
    Folders, RptscanSource,
    ::testing::Values(SourceCase{"Missing", "@/nonexistent/", "/nonexistent/): No such file"},
                      SourceCase{"AFile", "@/file", "/file): Not a directory"},
                      SourceCase{"Empty", "", "the source folder text is empty"}),
    [](const auto& info) { return info.param.name; });

// One line per file, in the order given; the status says whether all were
// reports. Everything after --explain is a file, even what looks like an option.
TEST(RptscanExplain, SaysForEachFileWhetherItIsAReportAndWhyNot) {
    using namespace std::string_literals;
    TempDir dir;
    WriteFile(dir / "good.rpt", test_support::ReportBytes("1041"));
    // The s suffix makes std::string literals that keep their embedded NUL bytes. The expected
    // explanation puts this file's version text "2.1" at offset 12.
    WriteFile(dir / "old.rpt", "HEADER\0\1\0\0\0\0"s + "2.1\0"s + "7\0A\0B"s);
    // A file named "--help" after --explain is read as a file. Its 6 bytes are shorter than the
    // fixed part of the header.
    WriteFile(dir / "--help", "HEADER");
    const Result result = Rptscan(
        {"--explain", dir / "good.rpt", dir / "old.rpt", dir / "missing.rpt", dir / "--help"});
    // Status 1 because not every file is a report. Even the file that cannot be opened is
    // explained on standard output, so standard error stays empty.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], dir / "good.rpt: a report file (format 2.2, report number 1041)");
    EXPECT_EQ(lines[1], dir /
                            "old.rpt: NOT a report file: the format version (offset 12) is "
                            "\"2.1\" rather than \"2.2\"");
    EXPECT_EQ(lines[2],
              dir / "missing.rpt: NOT a report file: cannot be opened: No such file or directory");
    EXPECT_EQ(lines[3], dir /
                            "--help: NOT a report file: the file is 6 bytes long, shorter than "
                            "the 12-byte fixed part of the header");

    // The same file given twice gives two lines, with no merging, and status 0.
    const Result allGood = Rptscan({"--explain", dir / "good.rpt", dir / "good.rpt"});
    EXPECT_EQ(allGood.status, 0);
    EXPECT_EQ(Lines(allGood.out).size(), 2u);
}

// A name with line breaks, or a header with control bytes or a long field,
// still gives exactly one line for the file.
TEST(RptscanExplain, OneFileIsAlwaysOneLine) {
    TempDir dir;
    // The name holds '\n' and '\r', and the content has an ESC byte after "HEADER" followed by
    // 2000 line breaks. The expected line shows the name with escapes and the byte as 0x1B.
    WriteFile(dir / "two\nlines\r.rpt", "HEADER\x1B" + std::string(2000, '\n'));
    WriteFile(dir / "long.rpt", test_support::ReportBytes(std::string(100, '\n')));
    const Result result = Rptscan({"--explain", dir / "two\nlines\r.rpt", dir / "long.rpt"});
    EXPECT_EQ(result.status, 1);
    std::string newlines;
    // The report number of 100 line breaks is shown as its first 40, each escaped as the two
    // characters \n, followed by "...".
    for (int i = 0; i < 40; ++i) newlines += "\\n";
    EXPECT_EQ(result.out, dir / "two\\nlines\\r.rpt: NOT a report file: the byte after "
                                "\"HEADER\" (offset 6) is 0x1B, not NUL\n" +
                              dir / "long.rpt: NOT a report file: the report number \"" + newlines +
                              "...\" (offset 16) is not a positive number\n");
}

TEST(RptscanExplain, OutputThatCannotBeWrittenExitsWithOne) {
    TempDir dir;
    WriteFile(dir / "good.rpt", test_support::ReportBytes());
    // The explanation goes to /dev/full. The command must exit with 1 and give a message of its
    // own for the failed write.
    const Result result =
        RunProgram(RPTSCAN_BINARY, {"--explain", dir / "good.rpt"}, false, "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "rptscan: could not write the explanation\n");
}

}  // namespace
