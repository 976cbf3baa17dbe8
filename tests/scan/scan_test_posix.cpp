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

// A tree deeper than the longest path the system takes: the folder whose path
// is too long is reported, not passed over in silence.
TEST_F(ScanTest, AFolderBeyondThePathLimitIsReported) {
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
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"));
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
        ::close(levels[i]);
        ::unlinkat(levels[i - 1], part.c_str(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
    EXPECT_EQ(outcome.moved, 1);
    ASSERT_EQ(outcome.unlisted.size(), 1u);
    EXPECT_NE(outcome.unlisted[0].find("): File name too long"), std::string::npos)
        << outcome.unlisted[0];
}

}  // namespace
