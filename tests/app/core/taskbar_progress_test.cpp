/*
 * Checks TaskbarProgressOf, which turns whether a scan runs and its ScanProgress counters into a
 * taskbar state with done and total. No scan, or a scan that found nothing, gives the default
 * value; listing gives an indeterminate state with zeros. Checking gives a normal state of checked
 * over found.
 */
#include "app/core/taskbar_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using State = TaskbarProgress::State;

struct ProgressCase {
    const char* name;
    bool running;
    bool listing;
    std::uint64_t found;
    std::uint64_t checked;
    // The expected value; {} is a default-constructed TaskbarProgress.
    TaskbarProgress shown;
};

class TaskbarProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(TaskbarProgressTest, FollowsTheScan) {
    const ProgressCase& c = GetParam();
    ScanProgress progress;
    progress.listing = c.listing;
    progress.filesFound = c.found;
    progress.filesChecked = c.checked;
    // Checked counts above found, as read mid-scan, are clamped, e.g. 41 of 40 shows 40/40.
    const TaskbarProgress shown = TaskbarProgressOf(c.running, progress);
    EXPECT_EQ(shown, c.shown) << static_cast<int>(shown.state) << " " << shown.done << "/"
                              << shown.total;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskbarProgressTest,
    ::testing::Values(ProgressCase{"NoScan", false, false, 10, 5, {}},
                      ProgressCase{"Listing", true, true, 40, 0, {State::kIndeterminate, 0, 0}},
                      ProgressCase{"Checking", true, false, 40, 10, {State::kNormal, 10, 40}},
                      ProgressCase{"AllChecked", true, false, 40, 40, {State::kNormal, 40, 40}},
                      ProgressCase{"NothingFound", true, false, 0, 0, {}},
                      // Read while the scan counts: never more than the whole.
                      ProgressCase{
                          "CheckedReadAfterFound", true, false, 40, 41, {State::kNormal, 40, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
