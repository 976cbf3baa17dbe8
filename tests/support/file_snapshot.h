// The check that a run lost, duplicated or damaged no file: a snapshot of
// every file below some folders, taken before and after, and a comparison
// that allows files to move but not to change, vanish or multiply.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace test_support {

// Every file (regular file or symbolic link) below some folders, by full path
// text: a file's content, or "-> target" for a link. Folders reached through
// links are not entered.
using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const std::vector<std::string>& roots);

// Every file of `before` is in `after` exactly once and whole (wherever it now
// lies), and `after` holds nothing else. The test files' contents must differ.
::testing::AssertionResult Conserved(const Snapshot& before, const Snapshot& after);

}  // namespace test_support
