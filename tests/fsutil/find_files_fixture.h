// The folder the file-search tests search, and views of a result list.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "support/temp_dir.h"

inline std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}

inline std::multiset<std::string> Sorted(const TStringList& list) {
    const auto items = Items(list);
    return {items.begin(), items.end()};
}

// The folder of the matching examples: mixed letter case, a second extension,
// a longer extension, a non-match, a dot-folder, and a subfolder.
class FindFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                 ".dotfile.rpt", ".hidden/f.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}) {
            test_support::WriteFile(dir_ / name, name);
        }
    }
    std::string P(const std::string& relative) const { return dir_ / relative; }

    test_support::TempDir dir_;
};
