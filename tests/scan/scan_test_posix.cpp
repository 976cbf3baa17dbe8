// The scan against what only POSIX sets up here: symbolic links, permission
// bits, names of any bytes and paths beyond the system's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "scan/scan_fixture.h"
#include "support/without_access_override.h"

namespace {

const std::string kMoving = " is NOT a report file. Moving file...";

using test_support::Conserved;
using test_support::Exists;
using test_support::ReadFile;
using test_support::Snapshot;

TEST_F(ScanTest, LinksToFilesMoveAsLinksAndLinkedFoldersAreNotSearched) {
    Files({"elsewhere/target.rpt", "elsewhere/inner.rpt", "D/plain.rpt"});
    ASSERT_EQ(::symlink(Root("elsewhere/target.rpt").c_str(), Root("D/link.rpt").c_str()), 0);
    ASSERT_EQ(::symlink(Root("elsewhere").c_str(), Root("D/linked-folder").c_str()), 0);
    ASSERT_EQ(::symlink("..", Root("D/loop").c_str()), 0);
    const Snapshot before = All();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    EXPECT_EQ(outcome.listed, 2);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(ReadFile(Root("elsewhere/target.rpt")), "not a report: elsewhere/target.rpt");
    EXPECT_EQ(std::filesystem::read_symlink(Root("out/link.rpt")), Root("elsewhere/target.rpt"));
    EXPECT_TRUE(Conserved(before, All()));
}

// "Already in the output folder" is the very entry, not the same file: a hard
// link to it elsewhere in the tree is moved, under a number as its name is
// taken, and not reported moved while it stays.
TEST_F(ScanTest, AHardLinkOfAFileInTheOutputFolderIsMoved) {
    Files({"D/out/x.rpt"});
    std::filesystem::create_directories(Root("D/sub"));
    ASSERT_EQ(::link(Root("D/out/x.rpt").c_str(), Root("D/sub/x.rpt").c_str()), 0);
    const ScanOutcome outcome = Scan(Root("D/"), Root("D/out/"));
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_NE(sink_.log.find("/sub/x.rpt" + kMoving + "moved as x (2).rpt.\r\n"), std::string::npos)
        << sink_.log;
    EXPECT_NE(sink_.log.find("/out/x.rpt" + kMoving + "moved.\r\n"), std::string::npos);
    EXPECT_FALSE(Exists(Root("D/sub/x.rpt")));
    EXPECT_EQ(ReadFile(Root("D/out/x (2).rpt")), "not a report: D/out/x.rpt");
}

// Names Windows users cannot type, but other systems can leave: the number
// goes before the last extension, the trailing full stops and blanks stay at
// the end.
TEST_F(ScanTest, NumberedNamesKeepTrailingDotsAndBlanksAtTheEnd) {
    Files({"D/a/trail.rpt.", "D/b/trail.rpt.", "D/a/sp.rpt ", "D/b/sp.rpt ", "D/a/dots...",
           "D/b/dots..."});
    ASSERT_EQ(::rename(Root("D/a/dots...").c_str(), Root("D/a/x.rpt..").c_str()), 0);
    ASSERT_EQ(::rename(Root("D/b/dots...").c_str(), Root("D/b/x.rpt..").c_str()), 0);
    const Snapshot before = All();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    EXPECT_EQ(outcome.moved, 6);
    for (const char* name :
         {"trail.rpt.", "trail (2).rpt.", "sp.rpt ", "sp (2).rpt ", "x.rpt..", "x (2).rpt.."}) {
        EXPECT_TRUE(Exists(Root(std::string("out/") + name))) << name;
    }
    EXPECT_TRUE(Conserved(before, All()));
}

TEST_F(ScanTest, UnreadableSubfolderIsPassedOverAndTheRestScanned) {
    Files({"D/locked/x.rpt", "D/open/y.rpt"});
    ASSERT_EQ(::chmod(Root("D/locked").c_str(), 0), 0);
    const Snapshot before = All();
    ScanOutcome outcome;
    {
        test_support::WithoutAccessOverride ordinaryUser;
        if (!ordinaryUser.active())
            GTEST_SKIP() << "cannot give up the power to ignore permissions";
        outcome = Scan(Root("D/"), Root("out/"));
    }
    EXPECT_EQ(outcome.listed, 1);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.unlisted,
              std::vector<AnsiString>{"opendir(" + Root("D/locked/") + "): Permission denied"});
    EXPECT_TRUE(Exists(Root("out/y.rpt")));
    ::chmod(Root("D/locked").c_str(), 0755);
    EXPECT_TRUE(Conserved(before, All()));
}

// Every byte of a name is kept (names that are not UTF-8 and control
// characters, which Windows file names cannot hold); the log shows control
// characters escaped so that one file is always one line.
TEST_F(ScanTest, OddNamesAreMovedAndShownOnOneLineEach) {
    struct {
        const char* name;
        const char* shown;
    } const cases[] = {{"with space.rpt", "with space.rpt"},
                       {"bad\xff\xfe.rpt", "bad\xff\xfe.rpt"},
                       {"line\nbreak.rpt", "line\\nbreak.rpt"},
                       {"cr\r\x01\x7f.rpt", "cr\\r\\x01\\x7f.rpt"},
                       {"tab\t.rpt", "tab\\t.rpt"}};
    for (const auto& c : cases) Files({("D/" + std::string(c.name)).c_str()});
    Files({"out/tab\t.rpt"});
    const Snapshot before = All();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    for (const auto& c : cases) {
        const std::string ending =
            std::string(c.name) == "tab\t.rpt" ? "moved as tab\\t (2).rpt.\r\n" : "moved.\r\n";
        EXPECT_NE(sink_.log.find("\n/" + std::string(c.shown) + kMoving + ending),
                  std::string::npos)
            << c.shown << "\n"
            << sink_.log;
    }
    EXPECT_EQ(outcome.moved, 5);
    EXPECT_TRUE(Conserved(before, All()));
}

// A tree deeper than the longest path the system takes: the walk reaches each
// folder from the one above it, so the file at the bottom is checked and
// moved like any other.
TEST_F(ScanTest, AFolderBeyondThePathLimitIsSearchedToo) {
    Files({"D/top.rpt"});
    const std::string part(200, 'd');
    // Made folder by folder, relative to the one above, past PATH_MAX; each
    // level stays open so that the chain can be removed the same way.
    std::vector<int> levels{::open(Root("D").c_str(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(levels.back(), 0);
    for (std::size_t length = Root("D").size(); length < PATH_MAX + 2 * part.size();
         length += part.size() + 1) {
        ASSERT_EQ(::mkdirat(levels.back(), part.c_str(), 0755), 0);
        levels.push_back(::openat(levels.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(levels.back(), 0);
    }
    const int deep = ::openat(levels.back(), "deep.rpt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(deep, 0);
    ASSERT_EQ(::write(deep, "deep down", 9), 9);
    ::close(deep);
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
        ::close(levels[i]);
        ::unlinkat(levels[i - 1], part.c_str(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_TRUE(outcome.unlisted.empty());
    EXPECT_EQ(ReadFile(Root("out/deep.rpt")), "deep down");
}

}  // namespace
