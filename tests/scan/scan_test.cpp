/*
 * Runs whole scans over temporary trees that the ScanTest fixture builds. It checks three things:
 * the log text collected in sink_, the counts in ScanOutcome, and, through Conserved, that every
 * file still exists in exactly one place. In these tests, names given to Files with a trailing '!'
 * are left where they are, and the rest are moved with a "not a report: <path>" body. The sink's
 * onAppend hook lets two tests change the tree just as a move's log line begins, so those scans
 * run on one thread. The cross-file-system tests are skipped where no second file system exists.
 */
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_services.h"
#include "platform/test_seams.h"
#include "scan/scan_fixture.h"
#include "support/native_text.h"

namespace {

using test_support::Conserved;
using test_support::Exists;
using test_support::Native;
using test_support::OtherFileSystemFolder;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

TEST_F(ScanTest, TheExampleLogByteForByte) {
    Files({"Data/a.rpt!", "Data/b.rpt!", "Data/sub/x.rpt"});
    ASSERT_TRUE(std::filesystem::create_directory(Root("out")));
    // The source text ends in a separator, so the display name keeps only its last character.
    // "<root>/Data/sub/x.rpt" shows as "/sub/x.rpt", and the two '!' files get no line at all.
    const ScanOutcome outcome = Scan(Root("Data/"), Root("out/"));
    EXPECT_EQ(sink_.log,
              "Verifying output folder exists...folder exists.\r\n"
              "Loading report file list...3 report files found.\r\n"
              "Scanning report files...\r\n" +
                  Native("/sub/x.rpt is NOT a report file. Moving file...moved.\r\n") +
                  "Report file scan complete.\r\n");
    EXPECT_EQ(ReadFile(Root("out/x.rpt")), "not a report: Data/sub/x.rpt");
    EXPECT_FALSE(Exists(Root("Data/sub/x.rpt")));
    EXPECT_TRUE(outcome.outputFolderReady);
    EXPECT_EQ(outcome.listed, 3);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.failed, 0);
}

// One log per case: the folder texts use "@" for the temporary root.
struct LogCase {
    const char* name;
    std::vector<const char*> files;
    std::string source;
    std::string output;
    std::string log;
};

class ScanLog : public ScanTest, public ::testing::WithParamInterface<LogCase> {
  protected:
    // Native is applied before the substitution, so the root path is inserted exactly as the
    // system gives it. Only the first '@' is replaced; every case text holds at most one.
    std::string Text(std::string text) const {
        text = Native(text);
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, root_.path());
        return text;
    }
};

TEST_P(ScanLog, WritesTheExpectedLogAndLosesNothing) {
    const LogCase& c = GetParam();
    // Files is called once per name, so any number of entries can come from the vector.
    for (const char* name : c.files) Files({name});
    const Snapshot before = All();
    Scan(Text(c.source), Text(c.output));
    EXPECT_EQ(sink_.log, Text(c.log));
    EXPECT_TRUE(Conserved(before, All()));
}

const std::string kExists = "Verifying output folder exists...folder exists.\r\n";
const std::string kCreated =
    "Verifying output folder exists...did not exist.\r\nCreating output folder...created.\r\n";
const std::string kCannotCreate =
    "Verifying output folder exists...did not exist.\r\n"
    "Creating output folder...FAILED. Exiting scan.\r\n";
const std::string kLoading = "Loading report file list...";
const std::string kNone = kLoading + "no report files found.\r\n";
const std::string kScanning = "Scanning report files...\r\n";
const std::string kComplete = "Report file scan complete.\r\n";
const std::string kMoving = " is NOT a report file. Moving file...";

// Case name, files to make, source text, output text, then the whole expected log. Every output
// failure ends the log at kCannotCreate, before any listing. An empty, missing or file source
// still gets the output check but stops at "no report files found." with no scanning lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanLog,
    ::testing::Values(
        LogCase{"OneFileIsCountedInTheSingular",
                {"D/a.rpt"},
                "@/D/",
                "@/D/out/",
                kCreated + kLoading + "1 report file found.\r\n" + kScanning + Native("/a.rpt") +
                    kMoving + "moved.\r\n" + kComplete},
        LogCase{"EveryFilePasses",
                {"D/a.rpt!", "D/s/b.RPT!"},
                "@/D/",
                "@/",
                kExists + kLoading + "2 report files found.\r\n" + kScanning + kComplete},
        LogCase{"NothingMatches", {"D/a.txt", "D/.hidden/b.rpt"}, "@/D/", "@/", kExists + kNone},
        LogCase{"EmptySourceText", {"D/a.rpt"}, "", "@/", kExists + kNone},
        LogCase{"MissingSource", {"D/a.rpt"}, "@/missing/", "@/", kExists + kNone},
        LogCase{"SourceIsAFile", {"D/a.rpt"}, "@/D/a.rpt", "@/", kExists + kNone},
        LogCase{"DisplayNameKeepsLastCharacterOfSource",
                {"D/a/b.rpt"},
                "@/D",
                "@/out/",
                kCreated + kLoading + "1 report file found.\r\n" + kScanning + "D/a/b.rpt" +
                    kMoving + "moved.\r\n" + kComplete},
        LogCase{"EmptyOutputText", {"D/a.rpt"}, "@/D/", "", kCannotCreate},
        LogCase{"RelativeOutputText", {"D/a.rpt"}, "@/D/", "no/such/out/", kCannotCreate},
        LogCase{"OutputIsAFile", {"D/a.rpt", "file"}, "@/D/", "@/file", kCannotCreate},
        LogCase{"OutputBelowAFile", {"D/a.rpt", "file"}, "@/D/", "@/file/out/", kCannotCreate}),
    [](const auto& info) { return info.param.name; });

// The number goes before the last extension and skips the names already taken. out/ already holds
// x.rpt and x (2).rpt, so the two moved x.rpt files become x (3) and x (4). old.RPT.bak becomes
// old.RPT (2).bak.
TEST_F(ScanTest, TakenNamesGetTheFirstFreeNumber) {
    Files({"out/x.rpt", "out/x (2).rpt", "D/one/x.rpt", "D/two/x.rpt", "D/old.RPT.bak",
           "out/old.RPT.bak"});
    const Snapshot before = All();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    EXPECT_NE(sink_.log.find(Native("/x.rpt") + kMoving + "moved as x (3).rpt.\r\n"),
              std::string::npos);
    EXPECT_NE(sink_.log.find(Native("/x.rpt") + kMoving + "moved as x (4).rpt.\r\n"),
              std::string::npos);
    EXPECT_NE(sink_.log.find(Native("/old.RPT.bak") + kMoving + "moved as old.RPT (2).bak.\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(Root("out/x.rpt")), "not a report: out/x.rpt");
    EXPECT_EQ(ReadFile(Root("out/x (2).rpt")), "not a report: out/x (2).rpt");
    EXPECT_EQ(outcome.moved, 3);
    EXPECT_TRUE(Conserved(before, All()));
    // An empty snapshot of D means every file under it was moved out.
    EXPECT_TRUE(TakeSnapshot({Root("D")}).empty());
}

TEST_F(ScanTest, ALaterScanLeavesFilesInTheOutputFolderAlone) {
    // The usual layout: the output folder lies inside the source folder.
    Files({"D/a.rpt", "D/s/a.rpt", "D/r.rpt!"});
    // The first scan puts D/a.rpt and D/s/a.rpt into Non-reports as a.rpt and a (2).rpt, in some
    // order.
    Scan(Root("D/"), Root("D/Non-reports/"));
    const Snapshot afterFirst = All();
    ASSERT_TRUE(Exists(Root("D/Non-reports/a (2).rpt")));

    sink_.log.clear();
    // The second scan meets both files inside its own output folder. It logs them as "moved."
    // without renumbering, counts them, and leaves the tree byte for byte as it was.
    const ScanOutcome outcome = Scan(Root("D/"), Root("D/Non-reports/"));
    EXPECT_NE(sink_.log.find(Native("/Non-reports/a.rpt") + kMoving + "moved.\r\n"),
              std::string::npos);
    EXPECT_NE(sink_.log.find(Native("/Non-reports/a (2).rpt") + kMoving + "moved.\r\n"),
              std::string::npos);
    EXPECT_EQ(sink_.log.find("moved as"), std::string::npos);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(All(), afterFirst);
}

TEST_F(ScanTest, OutputTextWithoutSeparatorStillMovesIntoTheFolder) {
    Files({"D/x.rpt"});
    ASSERT_TRUE(std::filesystem::create_directory(Root("Out")));
    // Output text lacking a final separator is still treated as a folder. The file ends up as
    // Out/x.rpt, not as a sibling named "Outx.rpt".
    Scan(Root("D/"), Root("Out"));
    EXPECT_TRUE(EndsWith(sink_.log, Native("/x.rpt") + kMoving + "moved.\r\n" + kComplete));
    EXPECT_EQ(ReadFile(Root("Out/x.rpt")), "not a report: D/x.rpt");
    EXPECT_FALSE(Exists(Root("Outx.rpt")));
}

TEST_F(ScanTest, DryRunCreatesAndMovesNothing) {
    Files({"D/a.rpt", "D/r.rpt!"});
    const Snapshot before = All();
    // The dry run still logs every step, but says "skipped" where it would create or move. The
    // skip is counted in outcome.skipped, and neither the output folder nor any move happens.
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), ScanOptions{true, nullptr});
    EXPECT_EQ(sink_.log,
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...skipped (dry run).\r\n" +
                  kLoading + "2 report files found.\r\n" + kScanning + Native("/a.rpt") + kMoving +
                  "skipped (dry run).\r\n" + kComplete);
    EXPECT_EQ(outcome.skipped, 1);
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_FALSE(Exists(Root("out")));
    EXPECT_EQ(All(), before);
}

TEST_F(ScanTest, RelativeSourceIsTakenFromTheCurrentFolder) {
    Files({"D/s/x.rpt"});
    const Snapshot before = All();
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(root_.path());
    // The relative text "D" is resolved against the current folder. Because only its last
    // character is kept, the file shows as "D/s/x.rpt".
    const ScanOutcome outcome = Scan("D", Root("out/"));
    // The current folder is restored right after the scan so that later tests do not run from
    // inside the temporary root.
    std::filesystem::current_path(saved);
    EXPECT_NE(sink_.log.find(Native("D/s/x.rpt") + kMoving + "moved.\r\n"), std::string::npos);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_TRUE(Conserved(before, All()));
}

// A caller that checks the source folder before anything is made hands the
// folder it opened to the scan, which lists that very folder: one put in its
// place under the same name meanwhile is not scanned.
TEST_F(ScanTest, ListsTheSourceFolderItWasHandedRatherThanTheText) {
    Files({"Data/held.rpt!", "Data/kept.rpt!"});
    OwnedFolder held;
    AnsiString problem;
    // OpenScanSource takes hold of the folder before the tree changes; problem only carries text
    // when the open fails.
    ASSERT_TRUE(OpenScanSource(Root("Data/"), &held, &problem)) << problem;
    // The renamed folder keeps the held contents. A new Data, holding a file that would be moved,
    // takes its place.
    std::filesystem::rename(Root("Data"), Root("Moved"));
    Files({"Data/swapped.rpt"});
    ScanOptions options;
    options.source = &held;
    // With options.source set, the scan lists the held folder and lets go of it. So only the two
    // '!' files are listed, and Data/swapped.rpt stays where it is.
    const ScanOutcome outcome = Scan(Root("Data/"), Root("out/"), options);
    EXPECT_FALSE(held.held());
    EXPECT_EQ(outcome.listed, 2);
    EXPECT_EQ(outcome.moved, 0) << sink_.log;
    EXPECT_EQ(ReadFile(Root("Data/swapped.rpt")), "not a report: Data/swapped.rpt");
}

// Why a tree cannot be scanned, before anything is made.
TEST_F(ScanTest, OpenScanSourceSaysWhyAFolderCannotBeScanned) {
    Files({"file"});
    struct Case {
        std::string source;
        std::string problem;
    };
    // An empty text gets its own message. A missing path and a path to a file both give the
    // "cannot be searched" message followed by "(<path>): " and the system's reason.
    for (const Case& c : {Case{"", "the source folder text is empty"},
                          Case{Root("missing"), "the source folder cannot be searched: "},
                          Case{Root("file"), "the source folder cannot be searched: "}}) {
        SCOPED_TRACE(c.source);
        OwnedFolder held;
        AnsiString problem;
        EXPECT_FALSE(OpenScanSource(c.source, &held, &problem));
        EXPECT_FALSE(held.held());
        EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
        if (!c.source.empty()) {
            EXPECT_NE(problem.find("(" + c.source + "): "), std::string::npos) << problem;
        }
    }
}

// One thread begins each line before its move: the log is where the two
// tests below change the tree just before a move.
ScanOptions OneThread() {
    ScanOptions options;
    // Only jobs is set here, so every other option keeps its default.
    options.jobs = 1;
    return options;
}

TEST_F(ScanTest, FileThatVanishesBeforeItsMoveFailsAlone) {
    Files({"D/gone.rpt", "D/kept.rpt", "elsewhere/gone.rpt"});
    // onAppend sees each piece of text as it is appended. Here the piece that opens gone.rpt's
    // line comes just before that file's move.
    sink_.onAppend = [&](const std::string& text) {
        // Another program takes the file away just as it is about to move.
        if (text == Native("/gone.rpt") + kMoving) {
            // The file leaves its folder between listing and moving. Its move fails on its own, is
            // recorded in errors under its source path, and kept.rpt still moves.
            std::filesystem::rename(Root("D/gone.rpt"), Root("elsewhere/taken.rpt"));
        }
    };
    const Snapshot before = All();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), OneThread());
    EXPECT_NE(sink_.log.find(Native("/gone.rpt") + kMoving + "FAILED.\r\n"), std::string::npos);
    EXPECT_NE(sink_.log.find(Native("/kept.rpt") + kMoving + "moved.\r\n"), std::string::npos);
    EXPECT_EQ(outcome.failed, 1);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_NE(outcome.errors[0].find(Root("D/gone.rpt")), std::string::npos) << outcome.errors[0];
    EXPECT_TRUE(Conserved(before, All()));
}

TEST_F(ScanTest, FileAppearingAtTheDestinationDuringTheScanIsNotReplaced) {
    Files({"D/x.rpt"});
    ASSERT_TRUE(std::filesystem::create_directory(Root("out")));
    sink_.onAppend = [&](const std::string& text) {
        // A file appears at the destination name after the scan checked it. The move takes x
        // (2).rpt, and the newcomer's body is left unchanged.
        if (text == Native("/x.rpt") + kMoving) WriteFile(Root("out/x.rpt"), "arrived meanwhile");
    };
    Scan(Root("D/"), Root("out/"), OneThread());
    EXPECT_NE(sink_.log.find(Native("/x.rpt") + kMoving + "moved as x (2).rpt.\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(Root("out/x.rpt")), "arrived meanwhile");
    EXPECT_EQ(ReadFile(Root("out/x (2).rpt")), "not a report: D/x.rpt");
}

// Moves onto another file system.
class ScanAcrossFileSystems : public ScanTest {
  protected:
    void SetUp() override {
        const std::string elsewhere = OtherFileSystemFolder();
        // Without a second file system every test in this suite is skipped, and out_ stays null.
        if (elsewhere.empty()) GTEST_SKIP() << "no other file system";
        out_ = std::make_unique<TempDir>(elsewhere);
    }
    // -1 turns the copy fault off again, so a fault set by one test cannot reach the next.
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }
    Snapshot Both() const { return TakeSnapshot({root_.path(), out_->path()}); }

    std::unique_ptr<TempDir> out_;
};

TEST_F(ScanAcrossFileSystems, MovesAndNumbersAsWithinOne) {
    Files({"D/x.rpt", "D/s/x.rpt", "D/r.rpt!"});
    const Snapshot before = Both();
    // Files with the same name from different folders are numbered the same way across file
    // systems as within one, and only the two moved files appear in the output folder.
    const ScanOutcome outcome = Scan(Root("D/"), out_->path() + kPathSeparator);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_NE(sink_.log.find("moved as x (2).rpt.\r\n"), std::string::npos);
    EXPECT_TRUE(Conserved(before, Both()));
    EXPECT_EQ(TakeSnapshot({out_->path()}).size(), 2u);
}

TEST_F(ScanAcrossFileSystems, CopyFailingHalfWayKeepsTheFileWhereItWas) {
    // At 300 KiB, the file is larger than the 128 KiB point where the copy is made to fail, so the
    // fault hits partway through the copy.
    const std::string big(300 * 1024, 'b');
    WriteFile(Root("D/big.rpt"), big);
    Files({"D/small.rpt"});
    const Snapshot before = Both();
    // After the failed copy, big.rpt keeps its full contents in place, small.rpt still moves, and
    // Conserved shows that no partial copy is left behind.
    SetCopyFaultAfterBytesForTesting(128 * 1024);
    const ScanOutcome outcome = Scan(Root("D/"), out_->path() + kPathSeparator);
    EXPECT_NE(sink_.log.find(Native("/big.rpt") + kMoving + "FAILED.\r\n"), std::string::npos);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(ReadFile(Root("D/big.rpt")), big);
    EXPECT_TRUE(Conserved(before, Both()));
}

}  // namespace
