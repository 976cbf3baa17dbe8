#include <gtest/gtest.h>

#include "platform/path.h"

namespace {

// A typed '/' is a separator on Windows: none is added after it, and one added
// is a backslash.
TEST(WithSeparator, TakesEitherSeparatorOnWindows) {
    EXPECT_EQ(WithSeparator("C:/data/"), "C:/data/");
    EXPECT_EQ(WithSeparator("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(WithSeparator("C:/data"), "C:/data\\");
}

}  // namespace
