// The command against what only POSIX sets up here: permission bits and a
// device that is always full.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/rptscan_fixture.h"

namespace {

using test_support::Conserved;
using test_support::kCannotDropPowers;
using test_support::Result;
using test_support::RunProgram;
using test_support::TakeSnapshot;

TEST_F(RptscanSample, FailedMoveExitsWithOneAndSaysWhy) {
    ASSERT_EQ(::chmod((Data() + "2023").c_str(), 0555), 0);
    const Result result = Rptscan({Data(), Output()}, /*asOrdinaryUser=*/true);
    if (result.status == kCannotDropPowers) GTEST_SKIP() << "cannot drop the access override";
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("/2023/notes.rpt is NOT a report file. Moving file...FAILED.\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("rptscan: rename(" + Data() + "2023/notes.rpt): Permission denied\n"),
              std::string::npos)
        << result.err;
    ::chmod((Data() + "2023").c_str(), 0755);
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

TEST_F(RptscanSample, LogThatCannotBeWrittenExitsWithOne) {
    const Result result = RunProgram(RPTSCAN_BINARY, {Data(), Output()}, false, "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rptscan: could not write the log"), std::string::npos) << result.err;
}

}  // namespace
