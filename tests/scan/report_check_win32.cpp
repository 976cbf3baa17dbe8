// The report check on Windows: the system's own reason why a file cannot be
// read, a folder, a device and a report held open without read sharing.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/os_error.h"
#include "scan/report_check.h"
#include "support/report_bytes.h"
#include "support/win32_files.h"

namespace {

using test_support::ReportBytes;
using test_support::win32::Literal;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

const std::string kCannot = "NOT a report file: cannot be opened: ";

std::string Explain(const std::string& path) {
    return DescribeHeaderVerdict(ExplainReportFile(path));
}

std::string Reason(DWORD code) {
    return OsErrorReason(static_cast<int>(code));
}

TEST(Win32IsReportFile, TheSystemSaysWhyAFileCannotBeRead) {
    TempDir dir;
    EXPECT_EQ(Explain(dir / "missing.rpt"), kCannot + Reason(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Explain(dir / "missing\\x.rpt"), kCannot + Reason(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Explain(dir.path() + "\\" + std::string(260, 'x')),
              kCannot + Reason(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(Explain(dir.path()), kCannot + "not a regular file");
    EXPECT_EQ(Explain("\\\\.\\NUL"), kCannot + "not a regular file");
    EXPECT_EQ(IsReportFile("\\\\.\\NUL"), 0);
}

// A report the product holds open without read sharing is not looked at:
// no report now, with the reason of the moment, and a report again once
// the product lets go.
TEST(Win32IsReportFile, AReportHeldWithoutReadSharingIsNotReadNow) {
    TempDir dir;
    const std::string path = dir / "held.rpt";
    WriteFile(path, ReportBytes("12"));
    {
        const HANDLE product = CreateFileW(Literal(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(product, INVALID_HANDLE_VALUE) << GetLastError();
        const std::unique_ptr<void, decltype(&CloseHandle)> closer(product, &CloseHandle);
        EXPECT_EQ(IsReportFile(path), 0);
        EXPECT_EQ(Explain(path), kCannot + Reason(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(IsReportFile(path), 1);
    EXPECT_EQ(Explain(path), "a report file (format 2.2, report number 12)");
}

}  // namespace
