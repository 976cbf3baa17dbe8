// The quarantine tests' fixture on both systems: a source folder (from_) and
// an output folder (to_) on one file system, or on two in either direction;
// the notes the moves write (g_notes, through Collect); and the steps the
// tests take: opening the output folder as a scan of from_ opens it, moving
// one file, finding the copies in progress and held originals left behind.
//
// `Folders` is the system's own kind of test folder:
//   TempDir, Snapshot                       the folder and snapshot types
//   static Snapshot Take(roots)             a snapshot of the roots
//   static std::unique_ptr<TempDir> Make(bool other)
//                                           a folder on the usual file system,
//                                           or on the other one
//   static bool HasOther()                  whether there is another one
//   static const char* kNoOther             why a test is skipped without it
//   static const char* kNames[3]            the layouts' names in test names
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "scan/move_journal.h"
#include "scan/quarantine.h"

// Where the files come from and where they go: one file system, or from the
// usual one to the other, or from the other to the usual one.
enum class Layout { kWithin, kToOther, kFromOther };

inline std::vector<AnsiString> g_notes;
inline void Collect(const AnsiString& line) {
    g_notes.push_back(line);
}

template <class Folders>
class QuarantineFixture : public ::testing::TestWithParam<Layout> {
  protected:
    using TempDir = typename Folders::TempDir;
    using Snapshot = typename Folders::Snapshot;

    void SetUp() override {
        g_notes.clear();
        if (GetParam() != Layout::kWithin && !Folders::HasOther()) {
            GTEST_SKIP() << Folders::kNoOther;
        }
        from_ = Folders::Make(GetParam() == Layout::kFromOther);
        to_ = Folders::Make(GetParam() == Layout::kToOther);
    }
    void TearDown() override { SetMoveStepHookForTesting(nullptr); }

    std::string From(const std::string& name) const { return *from_ / name; }
    std::string To(const std::string& name) const { return *to_ / name; }
    Snapshot Both() const { return Folders::Take({from_->path(), to_->path()}); }
    // The copies in progress and the held originals left in either folder
    // (an undo makes its copies in the source folder).
    std::string Leftovers() const {
        std::string names;
        for (const auto& [path, content] : Folders::Take({from_->path(), to_->path()})) {
            if (path.find(kTemporaryPrefix) != std::string::npos ||
                path.find(kHeldPrefix) != std::string::npos) {
                names += path + "\n";
            }
        }
        return names;
    }
    // Opened as a scan of from_ opens it: the journal acts only on paths
    // below the recorded source folder.
    bool OpenQuarantine(Quarantine& q) {
        AnsiString error;
        const bool ok = q.Open(to_->path(), Collect, &error);
        EXPECT_TRUE(ok) << error;
        q.SetTree(WithSeparator(from_->path()));
        return ok;
    }
    AnsiString MoveOne(Quarantine& q, const std::string& path) {
        Quarantine::Moved moved;
        AnsiString error;
        EXPECT_TRUE(q.Move(path, &moved, &error)) << error;
        return moved.destination;
    }

    std::unique_ptr<TempDir> from_;
    std::unique_ptr<TempDir> to_;
};

// Test names for the layouts, in the system's own words.
template <class Folders>
std::string LayoutTestName(const ::testing::TestParamInfo<Layout>& info) {
    return Folders::kNames[static_cast<int>(info.param)];
}
