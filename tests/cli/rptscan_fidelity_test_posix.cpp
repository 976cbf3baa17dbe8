// A move to another file system keeps what `mv` keeps: each kind of file is
// moved by a real scan to a real ext4 file system of the test's own (a loop
// image), compared with what `mv` makes of an identical file, then undone
// and compared with the original.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/rptscan_fixture.h"
#include "support/journal_files.h"
#include "support/loop_mount.h"
#include "support/second_user.h"
#include "support/test_fs_mount.h"

namespace {

using test_support::LoopMount;
using test_support::ReadFile;
using test_support::Result;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

// What a move may keep of a file, as read from the file system.
struct Kept {
    std::string content;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::int64_t mtimeNs = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    std::map<std::string, std::string> attributes;
};

// The file's content as its runs of non-zero bytes with their offsets, read
// from its data extents only: cheap for a sparse file.
std::string DataOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    std::string data;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < size;) {
        const off_t start = ::lseek(fd, at, SEEK_DATA);
        if (start < 0) break;
        off_t end = ::lseek(fd, start, SEEK_HOLE);
        if (end < 0) end = size;
        std::string bytes(static_cast<std::size_t>(end - start), '\0');
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), start), end - start);
        // Each run of bytes that are not zero, with its offset: a zero read
        // from a hole and one written out are the same content.
        for (std::size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\0') {
                ++i;
                continue;
            }
            const std::size_t run = bytes.find('\0', i);
            const std::size_t stop = run == std::string::npos ? bytes.size() : run;
            data += "@" + std::to_string(start + static_cast<off_t>(i)) + ":" +
                    bytes.substr(i, stop - i);
            i = stop;
        }
        at = end;
    }
    ::close(fd);
    return data;
}

Kept Read(const std::string& path, bool withContent = true) {
    Kept kept;
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    kept.mode = st.st_mode;
    kept.uid = st.st_uid;
    kept.gid = st.st_gid;
    kept.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    kept.size = st.st_size;
    kept.blocks = st.st_blocks;
    if (withContent) kept.content = DataOf(path);
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        if (size >= 0)
            kept.attributes[names + at] = std::string(value, static_cast<std::size_t>(size));
    }
    return kept;
}

void ExpectSame(const Kept& a, const Kept& b, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.content, b.content);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.mtimeNs, b.mtimeNs);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.attributes, b.attributes);
    // Holes stay holes: no more than a few blocks more than the other, where
    // one copies whole data extents and the other leaves out zeros in them.
    EXPECT_LE(a.blocks, b.blocks + 64) << "allocated 512-byte blocks";
}

// An access ACL granting user 1234 read and write, in the kernel's form.
std::string AccessAcl() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u},   // the owner: rw
                             {0x02, 6, 1234},  // user 1234: rw
                             {0x04, 4, ~0u},   // the group: r
                             {0x10, 6, ~0u},   // the mask: rw
                             {0x20, 4, ~0u}};  // others: r
    std::string acl("\x02\x00\x00\x00", 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

struct FidelityCase {
    const char* name;
    // Makes the file at the path; it already holds a non-report text.
    std::function<void(const std::string& path)> make;
};

void PrintTo(const FidelityCase& c, std::ostream* os) {
    *os << c.name;
}

void SetAttribute(const std::string& path, const char* name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

const FidelityCase kCases[] = {
    {"UserAttribute",
     [](const std::string& path) { SetAttribute(path, "user.origin", "downloaded"); }},
    {"TrustedAttribute",
     [](const std::string& path) { SetAttribute(path, "trusted.note", "kept by root"); }},
    {"AccessAcl",
     [](const std::string& path) {
         ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
         SetAttribute(path, "system.posix_acl_access", AccessAcl());
     }},
    {"SparseGibibyte",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "middle", 6, 512 << 20), 6);
         ASSERT_EQ(::ftruncate(fd, 1 << 30), 0);
         ::close(fd);
     }},
    {"SetIdBitsOfAnotherOwner",
     [](const std::string& path) {
         ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
         ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
     }},
    {"OldTimes",
     [](const std::string& path) {
         const struct timespec times[2] = {{978307200, 123456789}, {978307200, 987654321}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
     }},
    {"ReadOnly", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }},
};

class RptscanAcrossFileSystems : public ::testing::TestWithParam<FidelityCase> {};

TEST_P(RptscanAcrossFileSystems, KeepsWhatMvKeepsAndUndoGivesItBack) {
    LoopMount other("ext4", 64);
    if (!other.mounted()) GTEST_SKIP() << other.problem();
    TempDir dir;
    const std::string file = dir / "Data/sub/x.rpt";
    const std::string twin = dir / "twin/x.rpt";
    for (const std::string& path : {file, twin}) {
        WriteFile(path, "not a report, moved across");
        GetParam().make(path);
    }
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);
    const Kept original = Read(file);
    ExpectSame(Read(twin), original, "the twin");

    ASSERT_EQ(RunProgram("/bin/mkdir", {other.path() + "/by-mv"}).status, 0);
    ASSERT_EQ(RunProgram("/bin/mv", {twin, other.path() + "/by-mv/x.rpt"}).status, 0);
    const Result scan = Rptscan({dir / "Data/", other.path() + "/out/"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    ExpectSame(Read(other.path() + "/out/x.rpt"), Read(other.path() + "/by-mv/x.rpt"),
               "the scan's move against mv's");

    const Result undo = Rptscan({"--undo", other.path() + "/out/"});
    ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
    ExpectSame(Read(file), original, "undone against the original");
}

INSTANTIATE_TEST_SUITE_P(Files, RptscanAcrossFileSystems, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system that takes no extended attribute (the tests' own user-space
// file system): the move goes on, as mv's does, and standard error warns once
// per scan of what was left out.
TEST(RptscanAcrossFileSystems, WhatTheTargetCannotTakeIsLeftWithOneWarning) {
    TempDir backing;
    TempDir mountPoint;
    test_support::TestFsMount other(backing.path(), mountPoint.path(), {});
    if (!other.mounted()) GTEST_SKIP() << other.problem();
    TempDir dir;
    for (const char* name : {"Data/a.rpt", "Data/sub/b.rpt"}) {
        WriteFile(dir / name, std::string("not a report: ") + name);
        SetAttribute(dir / name, "user.origin", "downloaded");
    }
    const std::string out = mountPoint / "out/";
    const Result scan = Rptscan({dir / "Data/", out});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(ReadFile(mountPoint / "out/a.rpt"), "not a report: Data/a.rpt");
    EXPECT_EQ(ReadFile(mountPoint / "out/b.rpt"), "not a report: Data/sub/b.rpt");
    EXPECT_EQ(scan.err, "rptscan: warning: files moved into " + out +
                            " lose extended attribute user.origin, which that file system "
                            "does not take\n");
}

// A report folder on a share: a lease taken here says nothing of the writers
// of other machines (here: writing to the share's own folder, behind the
// file system), so even root's scan holds the original until it is quiet.
TEST(RptscanAcrossFileSystems, AWriterOnAnotherMachineOfAShareLosesNothing) {
    TempDir backing;
    TempDir mountPoint;
    test_support::TestFsMount share(backing.path(), mountPoint.path(), {});
    if (!share.mounted()) GTEST_SKIP() << share.problem();
    TempDir out;
    WriteFile(backing / "Data/draft.rpt", std::string(30000, '0'));
    std::string expected = std::string(30000, '0');
    for (int i = 1; i <= 6; ++i) expected += std::string(10000, static_cast<char>('0' + i));
    const std::string seen = mountPoint / "Data/draft.rpt";
    std::thread remote([&] {
        const int fd = ::open((backing / "Data/draft.rpt").c_str(), O_WRONLY | O_APPEND);
        for (int i = 0; i < 2000 && ::access(seen.c_str(), F_OK) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 1; i <= 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string chunk(10000, static_cast<char>('0' + i));
            EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        }
        ::close(fd);
    });
    const Result scan = Rptscan({mountPoint / "Data/", out / "q/"});
    remote.join();
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    EXPECT_EQ(ReadFile(out / "q/draft.rpt"), expected);
    EXPECT_TRUE(std::filesystem::is_empty(backing / "Data")) << "held originals left behind";
}

// The scan run by an account that may not take a read lease on the file
// (neither its owner nor root) while the owner still writes to it, after
// the copy is made and for a while after: the file in the output folder
// ends with every byte written, and nothing is left behind.
TEST(RptscanAcrossFileSystems, AWriterOfAnotherAccountLosesNothingToAThirdAccountsScan) {
    test_support::SecondUser writer;
    test_support::SecondUser scanner;
    std::string why;
    if (!test_support::GetSecondUser(&writer, &why) ||
        !test_support::GetThirdUser(&scanner, &why)) {
        GTEST_SKIP() << why;
    }
    TempDir dir("/tmp");
    TempDir out("/dev/shm");
    struct stat tmp, shm;
    if (::stat(dir.path().c_str(), &tmp) != 0 || ::stat(out.path().c_str(), &shm) != 0 ||
        tmp.st_dev == shm.st_dev) {
        GTEST_SKIP() << "/dev/shm is no other file system";
    }
    // A shared report folder, and the writer's own file in it.
    const std::string data = dir / "Data";
    const std::string draft = dir / "Data/draft.rpt";
    WriteFile(draft, std::string(40000, '0'));
    for (const std::string& folder : {dir.path(), data, out.path()}) ::chmod(folder.c_str(), 0777);
    ASSERT_EQ(::chown(draft.c_str(), writer.uid, writer.gid), 0);
    ::chmod(draft.c_str(), 0644);
    std::string expected = std::string(40000, '0');
    for (int i = 1; i <= 8; ++i) expected += std::string(10000, static_cast<char>('0' + i));
    const pid_t writing = test_support::StartAsUser(writer, [&] {
        const int fd = ::open(draft.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return 2;
        // Once the scan has made its copy and set the original aside, a
        // chunk every tenth of a second.
        for (int i = 0; i < 2000 && ::access(draft.c_str(), F_OK) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 1; i <= 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string chunk(10000, static_cast<char>('0' + i));
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                return 3;
            }
        }
        ::close(fd);
        return 0;
    });
    const Result scan =
        test_support::RunProgramAsUser(scanner, RPTSCAN_BINARY, {data + "/", out / "q/"});
    EXPECT_EQ(test_support::WaitForChild(writing), 0);
    EXPECT_EQ(scan.status, 0) << scan.err;
    // As with mv, the copy is the scanning account's own.
    EXPECT_EQ(scan.err, "rptscan: warning: files moved into " + out / "q/" +
                            " lose the owner, which this account may not give\n");
    EXPECT_NE(test_support::PlainLineEnds(scan.out).find("/draft.rpt is NOT a report file. "
                                                         "Moving file...moved.\n"),
              std::string::npos)
        << scan.out;
    EXPECT_EQ(ReadFile(out / "q/draft.rpt"), expected);
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "held originals left behind";
    std::filesystem::remove_all(out / "q");
    test_support::RunAsUser(scanner, [&] {
        test_support::ForgetJournalsBelow(out.path());
        return 0;
    });
}

}  // namespace
