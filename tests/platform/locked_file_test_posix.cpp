// The lock file on POSIX between two real accounts: the second account's
// scan into the same folder is kept out while the first holds the lock, and
// takes it after, although it may not write the first account's lock file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/locked_file.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

using test_support::GetSecondUser;
using test_support::RunAsUser;
using test_support::SecondUser;
using test_support::TempDir;

TEST(LockedFileBetweenAccounts, AnotherAccountWaitsForTheHolderAndThenLocks) {
    SecondUser other;
    std::string why;
    if (!GetSecondUser(&other, &why)) GTEST_SKIP() << why;
    TempDir dir;
    ::chmod(dir.path().c_str(), 01777);
    const std::string path = dir / ".scan-lock";
    auto held = std::make_unique<LockedFile>();
    AnsiString error;
    ASSERT_TRUE(held->Open(path, 0, nullptr, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 0);

    // 2: refused for the lock held, not for the file's permissions.
    const auto tryLock = [&] {
        return RunAsUser(other, [&] {
            LockedFile lock;
            AnsiString e;
            if (lock.Open(path, 0, nullptr, &e)) return 0;
            return e == "lock(" + path + "): another scan held it for 0 seconds" ? 2 : 3;
        });
    };
    EXPECT_EQ(tryLock(), 2);
    held.reset();
    EXPECT_EQ(tryLock(), 0);
}

}  // namespace
