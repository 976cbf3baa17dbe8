// The window's scan off the window's thread, with a stand-in for the window:
// a thread that collects whenever it is woken, as a message loop would.
#include "app/core/window_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_test_support.h"
#include "fsutil/tree_walk.h"
#include "platform/path.h"
#include "platform/test_seams.h"

namespace {

using namespace app_test;
using test_support::TextOf;

// Counts the wake-ups and lets the test wait for the next one.
class FakeWindow {
  public:
    WindowScan::Wake Wake() {
        return [this] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++wakes_;
            }
            woken_.notify_all();
        };
    }
    // Collects as the window does on each wake-up until the scan has ended.
    void RunUntilEnded(WindowScan& scan, StringSink& log) {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                woken_.wait(lock, [&] { return wakes_ > seen; });
                seen = wakes_;
            }
            if (scan.Collect(log)) return;
        }
    }
    int Wakes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wakes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

class WindowScanTest : public ::testing::Test {
  protected:
    std::string Source() const { return TextOf(tmp_.Path() / "Data") + kPathSeparator; }
    std::string Output() const {
        return TextOf(tmp_.Path() / "Data" / "Non-reports") + kPathSeparator;
    }
    TempDir tmp_;
};

// Each wake-up carries a batch: a window woken for every line would never
// find its queue empty, and so never paint.
TEST_F(WindowScanTest, WakesTheWindowInBatchesNotPerLine) {
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(tmp_.Path() / "Data" / ("f" + std::to_string(i) + ".rpt"), FakeReport());
    }
    FakeWindow window;
    WindowScan scan(window.Wake());
    StringSink log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(scan.Start(Source(), Output()));
    window.RunUntilEnded(scan, log);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(scan.Running());
    EXPECT_NE(log.log.find(std::to_string(kFiles) + " report files found."), std::string::npos);
    EXPECT_TRUE(log.log.ends_with("Report file scan complete.\r\n")) << log.log;
    // One per interval at most, the end's own and a first one.
    const int most = static_cast<int>(took / WindowScan::kWakeInterval) + 2;
    EXPECT_LE(window.Wakes(), most);
    EXPECT_EQ(scan.Progress().filesMoved, static_cast<std::uint64_t>(kFiles));
}

std::atomic<bool> g_released{true};
void HoldTheWalk(const AnsiString&) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_released && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(WindowScanTest, StopEndsTheScanWhichThenRefusesNothing) {
    WriteFile(tmp_.Path() / "Data" / "sub" / "b.rpt", FakeReport());
    g_released = false;
    SetWalkOpenHookForTesting(HoldTheWalk);
    FakeWindow window;
    WindowScan scan(window.Wake());
    StringSink log;
    ASSERT_TRUE(scan.Start(Source(), Output()));
    EXPECT_FALSE(scan.Start(Source(), Output()));
    scan.Stop();
    g_released = true;
    window.RunUntilEnded(scan, log);
    SetWalkOpenHookForTesting(nullptr);

    EXPECT_TRUE(
        log.log.ends_with("Loading report file list...stopped.\r\n"
                          "Report file scan stopped.\r\n"))
        << log.log;
    EXPECT_EQ(ReadFile(tmp_.Path() / "Data" / "sub" / "b.rpt"), FakeReport());
    // A new scan starts afresh, without the old stop.
    StringSink again;
    ASSERT_TRUE(scan.Start(Source(), Output()));
    window.RunUntilEnded(scan, again);
    EXPECT_TRUE(again.log.ends_with("Report file scan complete.\r\n")) << again.log;
    EXPECT_FALSE(test_support::Exists(TextOf(tmp_.Path() / "Data" / "sub" / "b.rpt")));
}

}  // namespace
