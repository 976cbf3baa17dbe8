/*
 * Walks each root folder recursively and records each regular file's content and each link's
 * target under its full path text. Conserved then compares two snapshots as multisets of contents
 * and ignores paths. It counts each content up for `before` and down for `after`, so any count
 * that is not zero marks a file lost or added.
 */
#include "support/file_snapshot.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"

namespace test_support {

Snapshot TakeSnapshot(const std::vector<std::string>& roots) {
    Snapshot files;
    for (const std::string& root : roots) {
        // A root that cannot be opened, or an error during the walk, quietly ends that root's walk
        // with fewer files recorded.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(PathOf(root), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string path = TextOf(it->path());
            // The scan's lock and an earlier version's journal are
            // bookkeeping, not files of a test.
            if (it->path().filename() == ".scan-lock" || it->path().filename() == ".move-journal") {
                continue;
            }
            if (it->is_symlink(ec)) {
                // A link is recorded by its target text and is not followed.
                files[path] = "-> " + TextOf(fs::read_symlink(it->path(), ec));
            } else if (it->is_regular_file(ec)) {
                files[path] = ReadFile(it->path());
            }
        }
    }
    return files;
}

::testing::AssertionResult Conserved(const Snapshot& before, const Snapshot& after) {
    std::map<std::string, int> count;
    for (const auto& [path, content] : before) ++count[content];
    for (const auto& [path, content] : after) --count[content];
    std::ostringstream problems;
    // A file copied once leaves its content at -1 and is reported as "extra 1 x"; a deleted one
    // leaves +1 and is reported as "lost 1 x".
    for (const auto& [content, n] : count) {
        if (n == 0) continue;
        problems << (n > 0 ? "lost " : "extra ") << std::abs(n) << " x content \"" << content
                 << "\"\n";
    }
    if (problems.str().empty()) return ::testing::AssertionSuccess();
    problems << "after the run:\n";
    for (const auto& [path, content] : after) problems << "  " << path << "\n";
    return ::testing::AssertionFailure() << problems.str();
}

}  // namespace test_support
