// The report check against what only POSIX sets up here: a FIFO, permission
// bits and a symbolic link; and the system's wording of why a file cannot be
// read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path.h"
#include "scan/report_check.h"
#include "support/report_bytes.h"
#include "support/temp_dir.h"
#include "support/without_access_override.h"

namespace {

using test_support::ReportBytes;
using test_support::TempDir;
using test_support::WriteFile;

// The same prefix as in the main test, so these sentences match word for word.
const std::string kNot = "NOT a report file: ";

std::string Explain(const std::string& path) {
    return DescribeHeaderVerdict(ExplainReportFile(path));
}

TEST(IsReportFile, TheSystemSaysWhyAFileCannotBeRead) {
    TempDir dir;
    // On POSIX, the empty path, a missing file and a missing parent folder all give the same
    // system wording.
    const std::string kNoFile = kNot + "cannot be opened: No such file or directory";
    EXPECT_EQ(Explain(""), kNoFile);
    EXPECT_EQ(Explain(dir / "missing.rpt"), kNoFile);
    EXPECT_EQ(Explain(dir / "missing/x.rpt"), kNoFile);
    // A folder gets the system's reason here, while a pipe gets the check's own wording, "not a
    // regular file".
    EXPECT_EQ(Explain(dir.path()), kNot + "cannot be opened: Is a directory");
    EXPECT_EQ(Explain(std::string(kMaxPathLength + 1, 'x')),
              kNot + "cannot be opened: File name too long");
}

TEST(IsReportFile, APipeOrAnUnreadableFileIsNoReport) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.rpt").c_str(), 0644), 0);
    EXPECT_EQ(IsReportFile(dir / "pipe.rpt"), 0);  // and does not wait for a writer
    EXPECT_EQ(Explain(dir / "pipe.rpt"), kNot + "cannot be opened: not a regular file");

    WriteFile(dir / "locked.rpt", ReportBytes());
    // Mode 0 removes every permission bit, so an ordinary user cannot open the file.
    ASSERT_EQ(::chmod((dir / "locked.rpt").c_str(), 0), 0);
    test_support::WithoutAccessOverride ordinaryUser;
    // A process that may ignore permission bits would read the file anyway, so the test is skipped
    // when that power cannot be given up.
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    EXPECT_EQ(IsReportFile(dir / "locked.rpt"), 0);
    EXPECT_EQ(Explain(dir / "locked.rpt"), kNot + "cannot be opened: Permission denied");
}

TEST(IsReportFile, ALinkIsJudgedByWhatItLeadsTo) {
    TempDir dir;
    WriteFile(dir / "r.rpt", ReportBytes("42", std::string(100000, 'b')));
    // The relative target is resolved from the link's folder; the link is followed to r.rpt, which
    // is judged as a report.
    ASSERT_EQ(::symlink("r.rpt", (dir / "link.rpt").c_str()), 0);
    EXPECT_EQ(IsReportFile(dir / "link.rpt"), 1);
}

}  // namespace
