/*
 * On Windows, ForgetJournalsBelow does nothing and no journal is touched.
 */
#include "support/journal_files.h"

namespace test_support {

void ForgetJournalsBelow(const std::string&) {}

}  // namespace test_support
