// Where the running account keeps its move journals, for tests that look
// at or tamper with one: the journal of an output folder is the file in the
// state folder whose second line names the folder.
#pragma once

#include <string>

namespace test_support {

// The account's state folder of the program, with a separator at its end.
std::string JournalStateFolder();

// The path of the account's journal of `outputFolder` (its full path, links
// resolved, is what the journal records); empty when there is none.
std::string JournalFileOf(const std::string& outputFolder);

}  // namespace test_support
