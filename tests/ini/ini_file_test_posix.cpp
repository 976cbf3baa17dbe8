// The INI accessor against what only POSIX sets up here: symbolic links,
// permission bits, the umask, the file-size limit and a crash in a forked
// child.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

#include "ini/ini_file.h"
#include "ini/ini_test_support.h"
#include "platform/test_seams.h"

namespace {

using namespace ini_test;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(IniUpdateFile, ANewFileGetsTheUsualPermissions) {
    TempDir dir;
    const auto path = dir.Path() / "new.ini";
    TIniFile ini(path.string());
    ini.WriteString("Directories", "DataDir", "C:\\Data\\");
    ini.UpdateFile();
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST(IniUpdateFile, WritesThroughASymbolicLinkToItsTarget) {
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    const auto target = CopyDataFile(dir, "trim.ini", "real/target.ini");
    fs::create_symlink("real/target.ini", dir.Path() / "link.ini");
    {
        TIniFile ini((dir.Path() / "link.ini").string());
        ini.WriteString("Spaced", "key one", "through the link");
        ini.UpdateFile();
    }
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.ini"));
    EXPECT_EQ(fs::read_symlink(dir.Path() / "link.ini"), "real/target.ini");
    TIniFile again(target.string());
    EXPECT_EQ(again.ReadString("Spaced", "key one", ""), "through the link");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.ini", "real"}));
}

TEST(IniUpdateFile, KeepsThePermissions) {
    for (const auto mode : {0640, 0604, 0755}) {
        TempDir dir;
        const auto path = CopyDataFile(dir, "trim.ini");
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        TIniFile ini(path.string());
        ini.WriteString("Spaced", "empty", "now set");
        ini.UpdateFile();
        EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), mode);
    }
}

// A real write failure, produced by the kernel: the file-size limit makes
// writing the temporary file fail (even for root).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

TEST(IniUpdateFile, FailureLeavesTheOriginalUntouchedAndTheWritesPending) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "rich.ini");
    const std::string before = ReadFile(path);
    TIniFile ini(path.string());
    ini.WriteString("Directories", "DataDir", "D:\\New\\");
    {
        FileSizeLimit limit(64);
        try {
            ini.UpdateFile();
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(path.string()), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find(std::strerror(EFBIG)), std::string::npos) << e.Message;
        }
    }
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"rich.ini"});

    ini.UpdateFile();
    EXPECT_EQ(TIniFile(path.string()).ReadString("Directories", "DataDir", ""), "D:\\New\\");
}

// The process dies between writing the temporary file and renaming it: the
// original stays whole, and the leftover does not disturb the next save. (The
// dying child shares this test's folder only where death tests fork.)
TEST(IniUpdateFileDeathTest, CrashBeforeTheRenameLeavesTheOriginalWhole) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "rich.ini");
    const std::string before = ReadFile(path);
    EXPECT_EXIT(
        {
            TIniFile ini(path.string());
            ini.WriteString("Directories", "DataDir", "D:\\New\\");
            SetReplaceFaultHookForTesting([](const AnsiString&) { std::_Exit(42); });
            ini.UpdateFile();
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names().size(), 2u);  // the original and the abandoned temporary file

    TIniFile ini(path.string());
    ini.WriteString("Directories", "DataDir", "D:\\New\\");
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(path.string()).ReadString("Directories", "DataDir", ""), "D:\\New\\");
}

}  // namespace
