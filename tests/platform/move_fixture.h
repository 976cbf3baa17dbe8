// The fixture of the move tests: a source folder, and a destination folder on
// the same or (when the parameter is true) another file system.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file_services.h"
#include "support/file_snapshot.h"
#include "support/temp_dir.h"

// Candidates "name", "name.2", "name.3" in `folder`, at most `count` of them.
inline DestinationNamer Candidates(const std::string& folder, const std::string& name,
                                   int count = 3) {
    return [=](int attempt) -> AnsiString {
        if (attempt > count) return {};
        return folder + "/" + name + (attempt == 1 ? "" : "." + std::to_string(attempt));
    };
}

// Moves within one file system and across file systems must behave the same.
class MoveFileNoReplaceTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            const std::string elsewhere = test_support::OtherFileSystemFolder();
            if (elsewhere.empty()) GTEST_SKIP() << "no other file system";
            to_ = std::make_unique<test_support::TempDir>(elsewhere);
        } else {
            to_ = std::make_unique<test_support::TempDir>();
        }
    }
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }

    std::string To(const std::string& name) const { return *to_ / name; }
    test_support::Snapshot Both() const {
        return test_support::TakeSnapshot({from_.path(), to_->path()});
    }

    test_support::TempDir from_;
    std::unique_ptr<test_support::TempDir> to_;
};
