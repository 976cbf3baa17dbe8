// The window's scan when no thread can be started for it: in a child process
// whose address space leaves no room for a thread's stack, the scan runs on
// the window's own thread and ends as it would on a thread of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/app_test_support.h"
#include "app/core/window_scan.h"

namespace {

using namespace app_test;

// The address space the process uses now, in bytes; 0 when unknown.
long AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
    }
    return 0;
}

TEST(WindowScanWithoutThreads, RunsTheScanOnTheWindowsThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#endif
    TempDir tmp;
    const fs::path source = tmp.Path() / "Data";
    WriteFile(source / "a.rpt", ReportBytes());
    WriteFile(source / "sub" / "b.rpt", FakeReport());
    const std::string sourceText = source.string() + "/";
    const std::string outputText = (source / "Non-reports").string() + "/";

    const pid_t child = ::fork();
    if (child == 0) {
        // Room for the scan's own work, not for a thread's stack.
        const long inUse = AddressSpaceInUse();
        const rlimit limit{static_cast<rlim_t>(inUse + (3 << 20)),
                           static_cast<rlim_t>(inUse + (3 << 20))};
        if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        StringSink log;
        bool ended = false;
        {
            WindowScan scan([] {});
            if (!scan.Start(sourceText, outputText)) ::_exit(4);
            // No thread could start: the scan has already run when Start answers.
            ended = scan.Collect(log);
        }
        const bool complete = log.log.ends_with("Report file scan complete.\r\n");
        ::_exit(ended && complete ? 0 : 5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(source / "Non-reports" / "b.rpt"), FakeReport());
    EXPECT_EQ(ReadFile(source / "a.rpt"), ReportBytes());
}

}  // namespace
