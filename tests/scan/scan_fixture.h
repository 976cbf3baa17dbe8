// The scan tests' fixture: a temporary root to build trees in, a scan that
// logs into a string, and a snapshot of everything below the root.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "scan/scan.h"
#include "support/file_snapshot.h"
#include "support/report_bytes.h"
#include "support/string_sink.h"
#include "support/temp_dir.h"

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ScanTest : public ::testing::Test {
  protected:
    std::string Root(const std::string& relative) const { return root_ / relative; }
    // Writes files below the root: a name ending in "!" gets a genuine report
    // (without the "!"), any other name a unique non-report text.
    void Files(std::initializer_list<const char*> names) {
        for (std::string name : names) {
            if (EndsWith(name, "!")) {
                name.pop_back();
                test_support::WriteFile(
                    Root(name), test_support::ReportBytes(std::to_string(++reports_), name));
            } else {
                test_support::WriteFile(Root(name), "not a report: " + name);
            }
        }
    }
    ScanOutcome Scan(const std::string& source, const std::string& output,
                     const ScanOptions& options = {}) {
        return RunScan(source, output, sink_, options);
    }
    test_support::Snapshot All() const { return test_support::TakeSnapshot({root_.path()}); }

    test_support::TempDir root_;
    test_support::StringSink sink_;
    int reports_ = 0;
};
