// The command-line tests' helpers: running the real rptscan program, and the
// sample tree of scripts/make-sample-tree to run it on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_snapshot.h"
#include "support/native_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

// Runs rptscan; its output comes with the platform's line ends read as "\n".
inline test_support::Result Rptscan(const std::vector<std::string>& args,
                                    bool asOrdinaryUser = false) {
    test_support::Result result = test_support::RunProgram(RPTSCAN_BINARY, args, asOrdinaryUser);
    result.out = test_support::PlainLineEnds(result.out);
    result.err = test_support::PlainLineEnds(result.err);
    return result;
}

// The sample tree of scripts/make-sample-tree, scanned as its comment suggests.
class RptscanSample : public ::testing::Test {
  protected:
    void SetUp() override {
        const test_support::Result made =
            test_support::RunProgram("/bin/bash", {RPTSCAN_SAMPLE_SCRIPT, dir_.path()});
        ASSERT_EQ(made.status, 0) << made.err;
        before_ = test_support::TakeSnapshot({dir_.path()});
    }
    std::string Data() const { return dir_ / "Data/"; }
    std::string Output() const { return dir_ / "Data/Non-reports/"; }

    test_support::TempDir dir_;
    test_support::Snapshot before_;
};
