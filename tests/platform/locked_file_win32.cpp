// The lock file on Windows: a hidden file that one holder at a time may lock,
// that is never written, and that a second holder waits for, within its time.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/locked_file.h"
#include "support/win32_files.h"

namespace {

using test_support::win32::Attributes;
using test_support::win32::ReadFile;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

// Checks both that Open marks the lock file hidden and that it never changes what the file already
// holds.
TEST(Win32LockedFile, MakesAHiddenFileAndNeverWritesOrEmptiesIt) {
    TempDir dir;
    const std::string path = dir / ".scan-lock";
    {
        LockedFile file;
        AnsiString error;
        ASSERT_TRUE(file.Open(path, 0, nullptr, &error)) << error;
        EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    // The file outlives its holder, and it is still empty after being closed.
    EXPECT_EQ(ReadFile(path), "");
    WriteFile(dir / "planted", "whatever was planted here");
    LockedFile file;
    AnsiString error;
    // Opening a file that already has content must leave that content as it was, so Open neither
    // truncates it nor writes to it.
    ASSERT_TRUE(file.Open(dir / "planted", 0, nullptr, &error)) << error;
    EXPECT_EQ(ReadFile(dir / "planted"), "whatever was planted here");
}

TEST(Win32LockedFile, ASecondHolderSaysItWaitsOnceAndWaitsForTheFirst) {
    TempDir dir;
    const std::string path = dir / "j";
    auto first = std::make_unique<LockedFile>();
    AnsiString error;
    ASSERT_TRUE(first->Open(path, 0, nullptr, &error)) << error;

    std::atomic<int> waits{0};
    std::atomic<bool> locked{false};
    std::thread second([&] {
        LockedFile file;
        AnsiString e;
        // The second holder waits up to 60 seconds, and the callback counts how often it reports
        // that it is waiting.
        if (file.Open(
                path, 60, [&] { ++waits; }, &e))
            locked = true;
    });
    // The 300 ms pause gives the thread time to block, so locked must still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(locked);
    first.reset();
    second.join();
    EXPECT_TRUE(locked);
    // The thread waited, yet the callback fires exactly once.
    EXPECT_EQ(waits, 1);
}

TEST(Win32LockedFile, AHolderThatNeverLetsGoEndsTheWaitWithTheReason) {
    TempDir dir;
    const std::string path = dir / "j";
    LockedFile first;
    AnsiString error;
    ASSERT_TRUE(first.Open(path, 0, nullptr, &error)) << error;
    LockedFile second;
    // With a 1-second limit and a holder that never releases, Open fails and reports the wait
    // time.
    EXPECT_FALSE(second.Open(path, 1, nullptr, &error));
    EXPECT_EQ(error, "lock(" + path + "): another scan held it for 1 second");
}

}  // namespace
