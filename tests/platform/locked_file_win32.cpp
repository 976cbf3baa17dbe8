// The locked file on Windows: a hidden file that one holder at a time may
// lock, while anyone may still read it.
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

TEST(Win32LockedFile, AppendsReadsAndEmptiesAHiddenFile) {
    TempDir dir;
    const std::string path = dir / ".journal";
    LockedFile file;
    AnsiString error;
    ASSERT_TRUE(file.Open(path, nullptr, &error)) << error;
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_TRUE(file.Append("one\n", &error)) << error;
    ASSERT_TRUE(file.Append("two\n", &error)) << error;
    ASSERT_TRUE(file.Sync(&error)) << error;
    AnsiString text;
    ASSERT_TRUE(file.ReadAll(&text, &error)) << error;
    EXPECT_EQ(text, "one\ntwo\n");
    // Another program reads it while it is locked.
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    ASSERT_TRUE(file.Truncate(&error)) << error;
    ASSERT_TRUE(file.Append("three\n", &error)) << error;
    ASSERT_TRUE(file.ReadAll(&text, &error)) << error;
    EXPECT_EQ(text, "three\n");
}

TEST(Win32LockedFile, KeepsItsContentAcrossHolders) {
    TempDir dir;
    WriteFile(dir / "j", "before\n");
    LockedFile file;
    AnsiString error, text;
    ASSERT_TRUE(file.Open(dir / "j", nullptr, &error)) << error;
    ASSERT_TRUE(file.Append("after\n", &error)) << error;
    ASSERT_TRUE(file.ReadAll(&text, &error)) << error;
    EXPECT_EQ(text, "before\nafter\n");
}

TEST(Win32LockedFile, ASecondHolderSaysItWaitsOnceAndWaitsForTheFirst) {
    TempDir dir;
    const std::string path = dir / "j";
    auto first = std::make_unique<LockedFile>();
    AnsiString error;
    ASSERT_TRUE(first->Open(path, nullptr, &error)) << error;

    std::atomic<int> waits{0};
    std::atomic<bool> locked{false};
    std::thread second([&] {
        LockedFile file;
        AnsiString e;
        if (file.Open(
                path, [&] { ++waits; }, &e)) {
            locked = true;
            file.Append("second\n", &e);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(locked);
    first->Append("first\n", &error);
    first.reset();
    second.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(ReadFile(path), "first\nsecond\n");
}

}  // namespace
