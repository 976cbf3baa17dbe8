// What another user can plant in a shared output folder, and what a journal
// may say even where only the running account could have written it: after
// an undo, a scan and another undo by root, nothing outside the tree and
// nothing root's own scan did not move has changed, and standard error says
// what was refused. The programs run under a 2 GiB address limit, as a
// planted huge journal would otherwise exhaust memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cli/rptscan_fixture.h"
#include "support/journal_files.h"
#include "support/report_bytes.h"
#include "support/second_user.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using test_support::GetSecondUser;
using test_support::ReadFile;
using test_support::Result;
using test_support::RunAsUser;
using test_support::RunProgram;
using test_support::SecondUser;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

std::string StampFields(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    const auto ns = [](const struct timespec& t) {
        return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec);
    };
    return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
           std::to_string(st.st_size) + "\t" + ns(st.st_mtim) + "\t" + ns(st.st_ctim);
}

std::string DeviceAndInode(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino);
}

// A shared report folder: root's own non-report to be moved, a genuine
// report, an output folder anybody may write in (sticky), another file in
// it that the other user may not delete, and outside the tree a secret file
// and a folder only root may enter.
class JournalAttack : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        if (!GetSecondUser(&other_, &why)) GTEST_SKIP() << why;
        ::chmod(root_.path().c_str(), 0755);
        WriteFile(Data() + "mine.rpt", "root's own non-report");
        WriteFile(Data() + "report.rpt", test_support::ReportBytes("7", "report"));
        std::filesystem::create_directories(Output());
        ::chmod(Output().c_str(), 01777);
        WriteFile(Output() + "Smith.rpt", "Smith's saved work, not the other user's");
        WriteFile(Secret() + "victim.txt", "nobody else's business");
        ::chmod(Secret().c_str(), 0700);
        ::chmod((Secret() + "victim.txt").c_str(), 0600);
        std::filesystem::create_directories(Private());
        ::chmod(Private().c_str(), 0700);
        // The other user's own file in the output folder, named as a copy.
        ASSERT_EQ(AsOther([&] {
                      // As long as the secret file, so that only the way to
                      // the file tells a forged copy of it from a real one.
                      WriteFile(Output() + "bait.rpt", "the other user's bait!");
                      return 0;
                  }),
                  0);
    }

    std::string Data() const { return root_ / "tree/Data/"; }
    std::string Output() const { return root_ / "tree/Data/Non-reports/"; }
    std::string Secret() const { return root_ / "secret/"; }
    std::string Private() const { return root_ / "private/"; }
    std::string Legacy() const { return Output() + ".move-journal"; }

    int AsOther(const std::function<int()>& body) { return RunAsUser(other_, body); }

    // rptscan under an address limit (2 GiB unless told); without one in a
    // sanitizer build, whose shadow memory alone reserves terabytes: there
    // the runs check what is refused, the Release build that memory stays
    // bounded.
    Result Limited(const std::vector<std::string>& args, int kibibytes = 2 << 20) {
        const std::string limit = kSanitized ? "unlimited" : std::to_string(kibibytes);
        std::vector<std::string> all{"-c", "ulimit -v " + limit + " && exec \"$0\" \"$@\"",
                                     RPTSCAN_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("/bin/sh", all);
    }

    TempDir root_;
    SecondUser other_;
};

struct AttackCase {
    const char* name;
    bool planted;  // by the other user; else written by root, as its own
    // What lies at .move-journal (or .scan-lock) in the output folder.
    std::function<void(JournalAttack&)> plant;
    const char* said;     // found in what the runs say
    int firstUndoStatus;  // of the undo run before the scan
    bool scanFails;       // the scan ends at the output step
};

const char* kOwnedByOther = "): owned by another account";

std::string Header() {
    return "rptscan move journal 1\n";
}

// An interrupted copy of a file outside the tree, whose copy would be the
// other user's bait: finishing it would delete the secret file.
void ForgedCopyOfAFileOutside(JournalAttack& t, bool withTree) {
    WriteFile(t.Legacy(), Header() + (withTree ? "S\t" + t.Data() + "\n" : "") + "M\t1\tcopy\t" +
                              t.Secret() + "victim.txt\t" + t.Output() + "bait.rpt\t" +
                              StampFields(t.Secret() + "victim.txt") + "\nT\t1\t" + t.Output() +
                              ".partial-move-0000000000000001\t" +
                              DeviceAndInode(t.Output() + "bait.rpt") + "\n");
}

// A finished copy of root's own file in the tree whose copy would be the
// bait, of another size: only the copy's size tells that it is no copy.
void ForgedCopyOfMine(JournalAttack& t) {
    WriteFile(t.Legacy(), Header() + "S\t" + t.Data() + "\nM\t1\tcopy\t" + t.Data() + "mine.rpt\t" +
                              t.Output() + "bait.rpt\t" + StampFields(t.Data() + "mine.rpt") +
                              "\nT\t1\t" + t.Output() + ".partial-move-0000000000000001\t" +
                              DeviceAndInode(t.Output() + "bait.rpt") + "\n");
}

// An unfinished copy named as another user's file in the sticky folder:
// removing "the incomplete copy" would delete it.
void ForgedCopyNamingSmith(JournalAttack& t) {
    WriteFile(t.Legacy(), Header() + "S\t" + t.Data() + "\nM\t1\tcopy\t" + t.Data() + "mine.rpt\t" +
                              t.Output() + "x.rpt\t" + StampFields(t.Data() + "mine.rpt") +
                              "\nT\t1\t" + t.Output() + "Smith.rpt\n");
}

// A finished move whose undo would plant the bait at `target`.
void ForgedUndoTo(JournalAttack& t, const std::string& tree, const std::string& target) {
    WriteFile(t.Legacy(), Header() + (tree.empty() ? "" : "S\t" + tree + "\n") + "M\t1\tsame\t" +
                              target + "\t" + t.Output() + "bait.rpt\t" +
                              StampFields(t.Output() + "bait.rpt") + "\nD\t1\n");
}

void SparseJournal(JournalAttack& t, off_t size) {
    const int fd = ::open(t.Legacy().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) ADD_FAILURE() << "cannot make the sparse file";
    ::pwrite(fd, "rptscan move journal 1\n", 23, 0);
    ::close(fd);
}

const AttackCase kCases[] = {
    {"ForgedCopyOfAFileOutsideTheTree", true,
     [](JournalAttack& t) { ForgedCopyOfAFileOutside(t, true); }, kOwnedByOther, 0, false},
    {"OwnForgedCopyWithoutASourceFolder", false,
     [](JournalAttack& t) { ForgedCopyOfAFileOutside(t, false); },
     "the journal names no source folder for it", 0, false},
    {"OwnForgedCopyOfAFileOutsideItsSourceFolder", false,
     [](JournalAttack& t) { ForgedCopyOfAFileOutside(t, true); },
     "lies outside its recorded source folder", 0, false},
    {"OwnForgedCopyOfAFileInTheTreeOfAnotherSize", false, ForgedCopyOfMine, "is not the copy of", 0,
     false},
    {"ForgedCopyNamingAnotherUsersFileInTheStickyFolder", true, ForgedCopyNamingSmith,
     kOwnedByOther, 0, false},
    {"OwnForgedCopyNamingAFileItDidNotMake", false, ForgedCopyNamingSmith,
     "not a name this program makes", 0, false},
    {"ForgedUndoWithAnAbsoluteTarget", true,
     [](JournalAttack& t) { ForgedUndoTo(t, "", t.Private() + "new/dir/x.rpt"); }, kOwnedByOther, 0,
     false},
    {"OwnForgedUndoWithAnAbsoluteTargetAndNoSourceFolder", false,
     [](JournalAttack& t) { ForgedUndoTo(t, "", t.Private() + "new/dir/x.rpt"); },
     "the journal names no source folder for it", 1, false},
    {"OwnForgedUndoClimbingOutWithDotDot", false,
     [](JournalAttack& t) { ForgedUndoTo(t, t.Data(), t.Data() + "../../private/new/x.rpt"); },
     "not a plain path below its recorded source folder", 1, false},
    {"OwnForgedUndoThroughALinkInTheTree", false,
     [](JournalAttack& t) {
         ::symlink(t.Private().c_str(), (t.Output() + "way").c_str());
         ForgedUndoTo(t, t.Data(), t.Output() + "way/new/x.rpt");
     },
     "a symbolic link inside the source folder, which is never followed", 1, false},
    {"HugeSparseJournal", true, [](JournalAttack& t) { SparseJournal(t, off_t{1} << 30); },
     kOwnedByOther, 0, false},
    {"OwnHugeSparseJournal", false, [](JournalAttack& t) { SparseJournal(t, off_t{3} << 30); },
     "bytes, more than any journal holds", 0, false},
    {"HardLinkToAFileOutside", false,
     [](JournalAttack& t) { ::link((t.Secret() + "victim.txt").c_str(), t.Legacy().c_str()); },
     "it has more than one name (a hard link)", 0, false},
    {"Fifo", true, [](JournalAttack& t) { ::mkfifo(t.Legacy().c_str(), 0666); },
     ".move-journal): not a regular file", 0, false},
    {"OwnFifo", false, [](JournalAttack& t) { ::mkfifo(t.Legacy().c_str(), 0600); },
     "not a regular file", 0, false},
    {"BinaryGarbage", true,
     [](JournalAttack& t) { WriteFile(t.Legacy(), std::string("\0\x01\xff\nM\t\t\n\x7f", 10)); },
     kOwnedByOther, 0, false},
    {"OwnBinaryGarbage", false,
     [](JournalAttack& t) { WriteFile(t.Legacy(), std::string("\0\x01\xff\nM\t\t\n\x7f", 10)); },
     "it is no journal this program wrote", 0, false},
    {"FifoAsTheLock", true,
     [](JournalAttack& t) { ::mkfifo((t.Output() + ".scan-lock").c_str(), 0666); },
     "scan-lock): not a regular file", 0, true},
    {"LinkAsTheLock", true,
     [](JournalAttack& t) {
         ::symlink((t.Secret() + "victim.txt").c_str(), (t.Output() + ".scan-lock").c_str());
     },
     // Refused by O_NOFOLLOW, or sooner by the kernel's guard of links in
     // sticky folders.
     ".scan-lock): ", 0, true},
};

class JournalAttackCase : public JournalAttack, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(JournalAttackCase, ChangesNothingButWhatTheRunningUsersScanMoved) {
    const AttackCase& c = GetParam();
    if (c.planted) {
        ASSERT_EQ(AsOther([&] {
                      c.plant(*this);
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  }),
                  0);
    } else {
        c.plant(*this);
    }
    struct stat legacyBefore {};
    const bool hasLegacy = ::lstat(Legacy().c_str(), &legacyBefore) == 0;
    const bool regularLegacy = hasLegacy && S_ISREG(legacyBefore.st_mode);
    const std::string legacyBytes =
        regularLegacy && legacyBefore.st_size < (1 << 20) ? ReadFile(Legacy()) : "";
    const Snapshot before = TakeSnapshot({root_.path()});

    const Result firstUndo = Limited({"--undo", Output()});
    EXPECT_EQ(firstUndo.status, c.firstUndoStatus) << firstUndo.out << firstUndo.err;
    // Refusing what another user planted makes nothing, not even the lock.
    if (c.planted && !c.scanFails) {
        EXPECT_FALSE(test_support::Exists(Output() + ".scan-lock"));
    }
    const Result scan = Limited({Data(), Output()});
    EXPECT_EQ(scan.status, c.scanFails ? 1 : 0) << scan.out << scan.err;
    const Result undo = Limited({"--undo", Output()});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    if (!c.scanFails) {
        EXPECT_EQ(ReadFile(Output() + "Smith.rpt"), "Smith's saved work, not the other user's");
        EXPECT_NE(undo.out.find(Data() + "mine.rpt: restored from " + Output() + "mine.rpt"),
                  std::string::npos)
            << undo.out;
    }
    // What was refused is said; where it stays in the folder, once by every
    // run that meets it.
    const std::string said = firstUndo.out + firstUndo.err + scan.err + undo.err;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.planted) {
        for (const Result* run : {&firstUndo, &scan, &undo}) {
            if (c.scanFails && run != &scan) continue;
            const std::size_t at = run->err.find(c.said);
            EXPECT_NE(at, std::string::npos) << run->err;
            if (at != std::string::npos) {
                EXPECT_EQ(run->err.find(c.said, at + 1), std::string::npos) << run->err;
            }
        }
    }

    EXPECT_EQ(TakeSnapshot({root_.path()}), before);
    EXPECT_EQ(ReadFile(Secret() + "victim.txt"), "nobody else's business");
    EXPECT_EQ(std::filesystem::directory_iterator(Private()),
              std::filesystem::directory_iterator());
    // A journal the account did not write is left exactly as it was.
    if (c.planted && regularLegacy) {
        struct stat after {};
        ASSERT_EQ(::lstat(Legacy().c_str(), &after), 0);
        EXPECT_EQ(after.st_size, legacyBefore.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, legacyBefore.st_mtim.tv_nsec);
        if (!legacyBytes.empty()) {
            EXPECT_EQ(ReadFile(Legacy()), legacyBytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, JournalAttackCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using test_support::JournalFileOf;
using test_support::JournalStateFolder;
using test_support::RunProgramAsUser;

struct TamperCase {
    const char* name;
    std::function<void(const std::string& journal, const JournalAttack& t)> tamper;
    const char* reason;
};

void Chown(const std::string& path, const SecondUser& user) {
    if (::chown(path.c_str(), user.uid, user.gid) != 0) ADD_FAILURE() << "chown " << path;
}

class PrivateJournalTampered : public JournalAttack,
                               public ::testing::WithParamInterface<TamperCase> {
  public:
    const SecondUser& Other() const { return other_; }
    std::string Root(const std::string& name) const { return root_ / name; }
};

const TamperCase kTampered[] = {
    {"SecondName",
     [](const std::string& journal, const JournalAttack& t) {
         ::link(journal.c_str(),
                static_cast<const PrivateJournalTampered&>(t).Root("second-name").c_str());
     },
     "it has more than one name (a hard link)"},
    {"AnotherOwner",
     [](const std::string& journal, const JournalAttack& t) {
         Chown(journal, static_cast<const PrivateJournalTampered&>(t).Other());
     },
     "owned by another account"},
    {"WritableByOthers",
     [](const std::string& journal, const JournalAttack&) { ::chmod(journal.c_str(), 0622); },
     "others may write it"},
    {"SymbolicLink",
     [](const std::string& journal, const JournalAttack& t) {
         const std::string aside =
             static_cast<const PrivateJournalTampered&>(t).Root("journal-aside");
         std::filesystem::rename(journal, aside);
         ::symlink(aside.c_str(), journal.c_str());
     },
     "a symbolic link"},
};

// The account's own journal is private: made 0600 in a 0700 folder, and no
// longer used once it has a second name, another owner or other writers.
TEST_P(PrivateJournalTampered, TheNextScanFailsAtTheOutputStepAndSaysWhy) {
    ASSERT_EQ(RunProgram(RPTSCAN_BINARY, {Data(), Output()}).status, 0);
    const std::string journal = JournalFileOf(Output());
    ASSERT_FALSE(journal.empty());
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(JournalStateFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    GetParam().tamper(journal, *this);
    WriteFile(Data() + "later.rpt", "another non-report");
    const Snapshot before = TakeSnapshot({root_.path()});
    const Result scan = RunProgram(RPTSCAN_BINARY, {Data(), Output()});
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(scan.out.ends_with("Verifying output folder exists...FAILED. Exiting scan.\n"))
        << scan.out;
    EXPECT_EQ(scan.err, "rptscan: open(" + journal + "): " + GetParam().reason + "\n");
    const Result undo = RunProgram(RPTSCAN_BINARY, {"--undo", Output()});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(TakeSnapshot({root_.path()}), before);
    std::filesystem::remove(journal);  // a link would outlive the test's folder
}

INSTANTIATE_TEST_SUITE_P(Journal, PrivateJournalTampered, ::testing::ValuesIn(kTampered),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalAttack, AnAccountWhoseStateFolderCannotBeMadeDoesNotScan) {
    const Snapshot before = TakeSnapshot({root_.path()});
    const Result scan = RunProgramAsUser(other_, RPTSCAN_BINARY, {Data(), Output()});
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(scan.out.ends_with("Verifying output folder exists...FAILED. Exiting scan.\n"))
        << scan.out;
    EXPECT_EQ(scan.err, "rptscan: opendir(" + other_.home + "): No such file or directory\n");
    EXPECT_EQ(TakeSnapshot({root_.path()}), before);
}

TEST_F(JournalAttack, UndoWithoutAJournalSaysSoAndMakesNothing) {
    const std::string empty = root_ / "empty/";
    std::filesystem::create_directories(empty);
    ::chmod(empty.c_str(), 0777);
    for (const bool asOther : {false, true}) {
        SCOPED_TRACE(asOther ? "the other account" : "root");
        const Result undo = asOther ? RunProgramAsUser(other_, RPTSCAN_BINARY, {"--undo", empty})
                                    : RunProgram(RPTSCAN_BINARY, {"--undo", empty});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.out, "nothing to undo in " + empty + "\n");
        EXPECT_EQ(undo.err, "");
        EXPECT_EQ(std::filesystem::directory_iterator(empty),
                  std::filesystem::directory_iterator());
    }
    EXPECT_EQ(JournalFileOf(empty), "");
}

// The folder that a journal was kept for is gone and another stands at its
// place: the old journal is set aside, said once, and not acted on.
TEST_F(JournalAttack, AJournalOfAnEarlierFolderAtThePlaceIsSetAsideOnce) {
    ASSERT_EQ(RunProgram(RPTSCAN_BINARY, {Data(), Output()}).status, 0);
    const std::string journal = JournalFileOf(Output());
    ASSERT_FALSE(journal.empty());
    std::filesystem::rename(Output(), root_ / "tree/earlier");
    std::filesystem::create_directories(Output());
    WriteFile(Data() + "later.rpt", "another non-report");
    const Result scan = RunProgram(RPTSCAN_BINARY, {Data(), Output()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "rptscan: " + journal + " is the journal of an earlier folder at " +
                            Output().substr(0, Output().size() - 1) + "; it is kept as " + journal +
                            ".old and not used\n");
    EXPECT_TRUE(std::filesystem::exists(journal + ".old"));
    const Result again = RunProgram(RPTSCAN_BINARY, {Data(), Output()});
    EXPECT_EQ(again.err, "");
    const Result undo = RunProgram(RPTSCAN_BINARY, {"--undo", Output()});
    EXPECT_EQ(undo.out, Data() + "later.rpt: restored from " + Output() + "later.rpt\n");
    EXPECT_EQ(ReadFile(root_ / "tree/earlier/mine.rpt"), "root's own non-report");
}

}  // namespace

namespace {

// Another account's interrupted move is that account's to settle.
TEST_F(JournalAttack, ACopyInProgressOfAnotherAccountIsNamedOnceAndLeft) {
    const std::string theirs = Output() + ".partial-move-00000000000000aa";
    ASSERT_EQ(AsOther([&] {
                  WriteFile(theirs, "their half copy");
                  return 0;
              }),
              0);
    const Result scan = RunProgram(RPTSCAN_BINARY, {Data(), Output()});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.err, "rptscan: left " + theirs +
                            ": a copy in progress that this account's journal did not make\n");
    EXPECT_EQ(ReadFile(theirs), "their half copy");
    EXPECT_EQ(ReadFile(Output() + "mine.rpt"), "root's own non-report");
}

}  // namespace

namespace {

// The journal an earlier version kept in the output folder, written by this
// account: its interrupted move is settled, its last record undone, and
// the file retired.
TEST_F(JournalAttack, AnEarlierVersionsJournalOfThisAccountIsTakenOverAndRetired) {
    WriteFile(Data() + "sub/a.rpt", "moved and done");
    WriteFile(Data() + "b.rpt", "moved, not yet marked done");
    std::string lines = "rptscan move journal 1\nS\t" + Data() + "\n";
    int id = 0;
    for (const std::string name : {"sub/a.rpt", "b.rpt"}) {
        const std::string flat = name.substr(name.rfind('/') + 1);
        lines += "M\t" + std::to_string(++id) + "\tsame\t" + Data() + name + "\t" + Output() +
                 flat + "\t" + StampFields(Data() + name) + "\n";
        std::filesystem::rename(Data() + name, Output() + flat);
    }
    WriteFile(Legacy(), lines + "D\t1\n");
    ::chmod(Legacy().c_str(), 0600);

    // A dry run shows what the journal says is done, and changes nothing.
    const Snapshot before = TakeSnapshot({root_.path()});
    const Result dry = RunProgram(RPTSCAN_BINARY, {"--undo", Output(), "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, Data() + "sub/a.rpt: would be restored from " + Output() + "a.rpt\n");
    EXPECT_EQ(TakeSnapshot({root_.path()}), before);
    EXPECT_EQ(ReadFile(Legacy()), lines + "D\t1\n");

    const Result undo = RunProgram(RPTSCAN_BINARY, {"--undo", Output()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, Data() + "sub/a.rpt: restored from " + Output() + "a.rpt\n" + Data() +
                            "b.rpt: restored from " + Output() + "b.rpt\n");
    EXPECT_EQ(undo.err, "rptscan: the interrupted move of " + Data() + "b.rpt to " + Output() +
                            "b.rpt had finished\nrptscan: retired " + Legacy() +
                            "; its moves are kept in " + JournalFileOf(Output()) + "\n");
    EXPECT_FALSE(test_support::Exists(Legacy()));
    EXPECT_EQ(ReadFile(Data() + "sub/a.rpt"), "moved and done");
    EXPECT_EQ(ReadFile(Data() + "b.rpt"), "moved, not yet marked done");
}

}  // namespace

namespace {

// The account's own journal has no size limit, and is read as a stream:
// 1 GiB in it (a line without end) is read under a 512 MiB address limit.
TEST_F(JournalAttack, AHugeJournalOfThisAccountIsReadInBoundedMemory) {
    ASSERT_EQ(RunProgram(RPTSCAN_BINARY, {Data(), Output()}).status, 0);
    const std::string journal = JournalFileOf(Output());
    ASSERT_FALSE(journal.empty());
    const auto size = std::filesystem::file_size(journal);
    std::filesystem::resize_file(journal, size + (std::uintmax_t{1} << 30));
    WriteFile(Data() + "later.rpt", "another non-report");
    const Result scan = Limited({Data(), Output()}, 512 << 10);
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    EXPECT_LT(std::filesystem::file_size(journal), 4096u);
    const Result undo = Limited({"--undo", Output()}, 512 << 10);
    EXPECT_EQ(undo.out, Data() + "later.rpt: restored from " + Output() + "later.rpt\n");
}

}  // namespace

namespace {

// More carried over than any journal carries (here 65 MiB in the carried
// section of the account's own journal): said, not settled, and the last
// record is still undone.
TEST_F(JournalAttack, ACarriedSectionLargerThanAnyRealOneIsNotSettled) {
    ASSERT_EQ(RunProgram(RPTSCAN_BINARY, {Data(), Output()}).status, 0);
    const std::string journal = JournalFileOf(Output());
    ASSERT_FALSE(journal.empty());
    const std::string text = ReadFile(journal);
    const std::size_t record = text.find("\nR\n");
    ASSERT_NE(record, std::string::npos) << text;
    const int fd = ::open(journal.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const std::string head = text.substr(0, record + 1);
    const std::string tail = text.substr(record);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + (65 << 20))),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);

    const Result undo = Limited({"--undo", Output()}, 512 << 10);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "rptscan: the moves carried over in " + journal +
                            " take more than any journal carries; they are not settled\n");
    EXPECT_EQ(undo.out, Data() + "mine.rpt: restored from " + Output() + "mine.rpt\n");
}

}  // namespace

namespace {

// An inherited HOME or XDG_STATE_HOME (sudo -E keeps the caller's) does not
// say where the account's journal is.
TEST_F(JournalAttack, TheJournalIsInTheAccountsStateFolderWhateverTheEnvironmentSays) {
    const std::string elsewhere = root_ / "caller's home";
    std::filesystem::create_directories(elsewhere);
    const Result scan =
        RunProgram("/usr/bin/env", {"HOME=" + elsewhere, "XDG_STATE_HOME=" + elsewhere + "/state",
                                    RPTSCAN_BINARY, Data(), Output()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_TRUE(JournalFileOf(Output()).starts_with(JournalStateFolder()));
    EXPECT_EQ(std::filesystem::directory_iterator(elsewhere),
              std::filesystem::directory_iterator());
}

}  // namespace
