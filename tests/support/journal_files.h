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

// Removes the account's journals of folders at or below `folder` that no
// longer exist: a test's temporary folder takes its journals with it, so
// that the account's state folder does not grow with every run. Does
// nothing where the journals are not looked at (Windows).
void ForgetJournalsBelow(const std::string& folder);

}  // namespace test_support
