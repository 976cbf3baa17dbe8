// A small file tree described by the input bytes, scanned into an output
// folder. The tree has names from a small alphabet around ".rpt" (with blanks,
// line breaks, non-UTF-8 bytes and names of 254 bytes), folders up to three
// levels deep (dot-folders among them), symbolic links to files and to folders
// (inside and outside the source, loops included), genuine and damaged report
// headers, duplicate names in different folders, and an output folder that
// may be missing, already filled, inside the source (even inside a dot-folder,
// or the source itself), blocked by a file or a link, several levels deep, or
// on another file system; the scan runs on one thread or on four. Afterwards:
//   - every regular file and every link is in exactly one place, with its
//     bytes (its target) unchanged, and nothing new appeared but the output
//     folder and its parents;
//   - a listed file (name containing ".rpt" in any case, below the source,
//     not inside a dot-folder, not a link to a folder) that is not a genuine
//     report is in the output folder, under its name or its name with " (N)"
//     before the last full stop; one already directly in the output folder
//     stays as it is; everything else stays where it was;
//   - a dry run, or a scan that cannot make its output folder, changes nothing
//     (the scan then gives one reason);
//   - the outcome counts agree, and no move failed, except one whose name is
//     taken in the output folder and too long for a " (N)": it stays put.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "support/report_header_model.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class StringSink : public LogSink {
  public:
    void Append(const AnsiString& text) override { log += text; }
    std::string log;
};

// ---------------------------------------------------------------- building

struct Folder {
    std::string path;
    int depth;  // below the source folder
};

enum class Placement {
    Sibling,          // run/out, made by the scan
    SiblingExists,    // run/out, there already (and may hold files)
    InSource,         // src/Non-reports, made by the scan
    InSourceExists,   // src/Non-reports, there already
    InSubfolder,      // src/sub/Out, there already
    InDotFolder,      // src/.q/out, made by the scan
    SourceItself,     // src
    BlockedByFile,    // run/out is a regular file
    DeepMissing,      // run/a/b/c, made with its parents
    OtherFileSystem,  // on another file system (moves copy), made by the scan
    kCount
};

std::string PickName(FuzzedDataProvider& in) {
    // Two long pieces with ".rpt" make a name of 254 bytes: no room left for
    // a " (N)" suffix within the file system's 255.
    static const std::string kLong(125, 'L');
    static const std::string kPieces[] = {
        "a",        "B",    ".rpt", ".RPT", "x.rPt",       ".rptx", ".bak", " ",  ".",
        "\xC3\xA9", " (2)", ".h",   "rpt",  "Non-reports", "\n",    "\xFF", "\\", kLong};
    std::string name;
    const int pieces = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < pieces; ++i) {
        name += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    }
    return name;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) fuzz::Fail("mkdir " + path);
}

void MakeLink(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0) fuzz::Fail("symlink " + path);
}

fuzz::Bytes GenuineHeader(std::uint32_t id) {
    std::string s("HEADER\0x\x01\x02\x03\x04", 12);
    s += std::string("2.2") + '\0' + std::to_string(id + 1) + '\0' + "A" + '\0' + "id" +
         std::to_string(id);
    return fuzz::Bytes(s.begin(), s.end());
}

// File bodies: genuine headers, damaged ones, truncated ones and raw bytes.
// Every body in the tree is different, so that each file can be followed.
class Bodies {
  public:
    fuzz::Bytes Make(FuzzedDataProvider& in) {
        const std::uint32_t id = next_++;
        fuzz::Bytes body;
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                body = GenuineHeader(id);
                if (in.ConsumeBool()) body.push_back(0);
                break;
            case 1: {
                body = GenuineHeader(id);
                const auto at = in.ConsumeIntegralInRange<std::size_t>(0, body.size() - 1);
                body[at] = in.ConsumeIntegral<std::uint8_t>();
                break;
            }
            case 2:
                body = GenuineHeader(id);
                body.resize(in.ConsumeIntegralInRange<std::size_t>(0, body.size()));
                break;
            default:
                body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
                break;
        }
        while (!used_.insert(body).second) body.push_back('#');
        return body;
    }

  private:
    std::uint32_t next_ = 0;
    std::set<fuzz::Bytes> used_;
};

struct Scenario {
    std::string run, source, output, outside;
    std::string outputReal;  // the output folder with links resolved
    std::string elsewhere;   // a folder on another file system, or ""
    std::string sourceText, outputText;
    Placement placement = Placement::Sibling;
    bool dryRun = false;
    int jobs = 1;
};

void Build(FuzzedDataProvider& in, Scenario& s) {
    const auto flags = in.ConsumeIntegral<std::uint8_t>();
    s.placement = static_cast<Placement>(
        in.ConsumeIntegralInRange<int>(0, static_cast<int>(Placement::kCount) - 1));
    s.dryRun = (flags & 4) != 0;
    s.jobs = (flags & 8) != 0 ? 4 : 1;
    s.source = s.run + "/src";
    s.outside = s.run + "/outside";
    MakeFolder(s.source);
    MakeFolder(s.outside);

    std::vector<Folder> folders{{s.source, 0}};
    switch (s.placement) {
        case Placement::Sibling:
        case Placement::SiblingExists:
        case Placement::BlockedByFile:
            s.output = s.run + "/out";
            break;
        case Placement::InSource:
        case Placement::InSourceExists:
            s.output = s.source + "/Non-reports";
            break;
        case Placement::InSubfolder:
            MakeFolder(s.source + "/sub");
            folders.push_back({s.source + "/sub", 1});
            s.output = s.source + "/sub/Out";
            break;
        case Placement::InDotFolder:
            MakeFolder(s.source + "/.q");
            folders.push_back({s.source + "/.q", 1});
            s.output = s.source + "/.q/out";
            break;
        case Placement::SourceItself:
            s.output = s.source;
            break;
        case Placement::OtherFileSystem:
            s.elsewhere = fuzz::MakeFreshFolderElsewhere();
            s.output = (s.elsewhere.empty() ? s.run : s.elsewhere) + "/out";
            break;
        case Placement::DeepMissing:
        case Placement::kCount:
            s.output = s.run + "/a/b/c";
            break;
    }
    if (s.placement == Placement::SiblingExists || s.placement == Placement::InSourceExists ||
        s.placement == Placement::InSubfolder) {
        MakeFolder(s.output);
        folders.push_back({s.output, 2});
    }
    Bodies bodies;
    if (s.placement == Placement::BlockedByFile) fuzz::WriteWholeFile(s.output, bodies.Make(in));

    int outsideCount = 0;
    for (int entries = 0; entries < 24 && in.remaining_bytes() > 0; ++entries) {
        const int kind = in.ConsumeIntegralInRange(0, 8);
        const Folder parent =
            folders[in.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
        const std::string name = PickName(in);
        const std::string path = parent.path + "/" + name;
        if (name == "." || name.size() > NAME_MAX || Exists(path)) continue;
        if (kind <= 4) {
            fuzz::WriteWholeFile(path, bodies.Make(in));
        } else if (kind <= 6) {
            if (parent.depth >= 3) continue;
            MakeFolder(path);
            folders.push_back({path, parent.depth + 1});
        } else if (kind == 7) {
            // A link to a file outside the source (or to nothing).
            const std::string target = s.outside + "/f" + std::to_string(outsideCount++);
            if (in.ConsumeBool()) fuzz::WriteWholeFile(target, bodies.Make(in));
            MakeLink(target, path);
        } else {
            // A link to a folder outside holding a non-report, or to a folder
            // of the tree (which may be an ancestor: a loop).
            if (in.ConsumeBool()) {
                const std::string target = s.outside + "/d" + std::to_string(outsideCount++);
                MakeFolder(target);
                fuzz::WriteWholeFile(target + "/z.rpt", bodies.Make(in));
                MakeLink(target, path);
            } else {
                MakeLink(
                    folders[in.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)].path,
                    path);
            }
        }
    }
    s.sourceText = s.source + ((flags & 1) ? "/" : "");
    s.outputText = s.output + ((flags & 2) ? "/" : "");
}

// ---------------------------------------------------------------- checking

struct Tree {
    std::map<fuzz::Bytes, std::string> files;  // body -> path
    // target -> paths; only links to folders share a target
    std::map<std::string, std::vector<std::string>> links;
    std::set<std::string> folders;
    std::size_t fileCount = 0, linkCount = 0;
};

Tree Walk(const Scenario& s) {
    Tree t;
    for (const std::string& root : {s.run, s.elsewhere}) {
        if (root.empty()) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string path = e.path().string();
            const auto status = e.symlink_status();
            // The output folder's lock file is the scan's bookkeeping.
            if (e.path().filename() == ".scan-lock" && fs::is_regular_file(status)) continue;
            if (fs::is_symlink(status)) {
                t.links[fs::read_symlink(e.path()).string()].push_back(path);
                ++t.linkCount;
            } else if (fs::is_directory(status)) {
                t.folders.insert(path);
            } else if (fs::is_regular_file(status)) {
                t.files[fuzz::ReadWholeFile(path)] = path;
                ++t.fileCount;
            } else {
                fuzz::Fail("unexpected kind of entry " + path);
            }
        }
    }
    return t;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Whether the search lists the entry at `path` (a file, or a link not to a
// folder): below the source, in no folder whose name begins with a full stop,
// and its name holds ".rpt" in any letter case.
bool Listed(const Scenario& s, const std::string& path) {
    if (path.compare(0, s.source.size() + 1, s.source + "/") != 0) return false;
    const std::string below = path.substr(s.source.size() + 1);
    for (std::size_t at = 0, slash; (slash = below.find('/', at)) != std::string::npos;
         at = slash + 1) {
        if (below[at] == '.') return false;
    }
    std::string upper = NameOf(path);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return upper.find(".RPT") != std::string::npos;
}

// Whether the output folder lies below the source folder and a symbolic
// link stands on the way there (or at its place).
bool LinkOnTheWayFromTheSource(const Scenario& s) {
    if (s.output.compare(0, s.source.size() + 1, s.source + "/") != 0) return false;
    struct stat st;
    for (std::size_t end = s.source.size() + 1; end != std::string::npos;) {
        end = s.output.find('/', end + 1);
        const std::string part = s.output.substr(0, end);
        if (lstat(part.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// `moved` is `name`, or `name` with " (N)", N >= 2, before its last full stop
// (at its end when it has none); full stops and blanks at the very end stay
// there and do not count: "a.rpt." gives "a (2).rpt.".
bool IsNameOrNumberedName(const std::string& moved, const std::string& name) {
    if (moved == name) return true;
    const std::size_t last = name.find_last_not_of(". ");
    const std::size_t stem = last == std::string::npos ? 0 : last + 1;
    const std::size_t dot = stem == 0 ? std::string::npos : name.rfind('.', stem - 1);
    const std::size_t at = dot == std::string::npos ? stem : dot;
    const std::string head = name.substr(0, at) + " (", tail = ")" + name.substr(at);
    if (moved.size() <= head.size() + tail.size() || moved.compare(0, head.size(), head) != 0 ||
        moved.compare(moved.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string digits = moved.substr(head.size(), moved.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits[0] == '0') return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    return std::stol(digits) >= 2;
}

struct Checker {
    const Scenario& s;
    const ScanOutcome& outcome;
    const std::string& log;
    bool movesHappen;
    // Moves that may fail: the name already taken in the output folder and
    // too long for a " (N)" suffix. Such a file must stay where it was.
    mutable int tooLongToNumber = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        std::string errors;
        for (const AnsiString& e : outcome.errors) errors += e + "\n";
        fuzz::Fail(what + "\nsource text: " + s.sourceText + "\noutput text: " + s.outputText +
                   "\nlog:\n" + log + "move errors:\n" + errors);
    }

    // Where an entry that was at `before` must be now, given `after`.
    void CheckPlace(const std::string& what, const std::string& before, const std::string& after,
                    bool mustMove) const {
        if (!mustMove || FolderOf(before) == s.outputReal) {
            if (after != before) Fail(what + " moved from " + before + " to " + after);
            return;
        }
        if (after == before && NameOf(before).size() + std::strlen(" (2)") > NAME_MAX) {
            ++tooLongToNumber;
            return;
        }
        if (FolderOf(after) != s.outputReal ||
            !IsNameOrNumberedName(NameOf(after), NameOf(before))) {
            Fail(what + " " + before + " should be in the output folder but is at " + after);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Scenario s;
    s.run = fuzz::MakeFreshFolder();
    Build(in, s);
    const Tree before = Walk(s);

    // The tree may have put a file, a link or a folder at the output path. A
    // link on the way from the source folder to an output folder below it is
    // refused, even in a dry run.
    struct stat st;
    const bool outputIsFolder = stat(s.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool refused = LinkOnTheWayFromTheSource(s);
    const bool blocked = refused || (!outputIsFolder && lstat(s.output.c_str(), &st) == 0);
    s.outputReal = outputIsFolder ? fs::canonical(s.output).string() : s.output;

    StringSink sink;
    ScanOptions options;
    options.dryRun = s.dryRun;
    options.jobs = s.jobs;
    const ScanOutcome outcome = RunScan(s.sourceText, s.outputText, sink, options);
    const Tree after = Walk(s);
    // RPTSCAN_FUZZ_SHOW=1 prints every scan's folders and log (to look at
    // what a corpus exercises, or at a saved input).
    if (std::getenv("RPTSCAN_FUZZ_SHOW")) {
        std::fprintf(stderr, "== %s -> %s%s\n%s", s.sourceText.c_str(), s.outputText.c_str(),
                     s.dryRun ? " (dry run)" : "", sink.log.c_str());
    }

    const Checker check{s, outcome, sink.log, !s.dryRun && !blocked};
    if (outcome.outputFolderReady != (!refused && (s.dryRun || !blocked))) {
        check.Fail("outputFolderReady is " + std::to_string(outcome.outputFolderReady));
    }

    if (after.fileCount != before.fileCount || after.files.size() != before.files.size()) {
        check.Fail("the number of files changed");
    }
    if (after.linkCount != before.linkCount) check.Fail("the number of links changed");

    int listed = 0, toMove = 0;
    for (const auto& [body, path] : before.files) {
        const auto now = after.files.find(body);
        if (now == after.files.end()) check.Fail("the file " + path + " lost or changed its bytes");
        const bool isListed = Listed(s, path);
        const bool mustMove = isListed && !fuzz::ModelIsReportHeader(body);
        listed += isListed;
        toMove += mustMove;
        check.CheckPlace("the file", path, now->second, mustMove && check.movesHappen);
    }
    for (const auto& [target, paths] : before.links) {
        const auto now = after.links.find(target);
        if (now == after.links.end() || now->second.size() != paths.size()) {
            check.Fail("a link to " + target + " is gone");
        }
        std::error_code ec;
        if (fs::is_directory(fs::status(target, ec))) {
            // Links to folders are neither listed nor followed: they stay.
            auto sortedBefore = paths, sortedAfter = now->second;
            std::sort(sortedBefore.begin(), sortedBefore.end());
            std::sort(sortedAfter.begin(), sortedAfter.end());
            if (sortedBefore != sortedAfter)
                check.Fail("a link to the folder " + target + " moved");
            continue;
        }
        const std::string& path = paths.front();
        const bool isListed = Listed(s, path);
        const bool genuine = fs::is_regular_file(fs::status(target, ec)) &&
                             fuzz::ModelIsReportHeader(fuzz::ReadWholeFile(target));
        const bool mustMove = isListed && !genuine;
        listed += isListed;
        toMove += mustMove;
        check.CheckPlace("the link", path, now->second.front(), mustMove && check.movesHappen);
    }

    // Folders: all still there; the only new ones are the output folder and
    // the parents it needed.
    for (const std::string& folder : before.folders) {
        if (after.folders.count(folder) == 0) check.Fail("the folder " + folder + " is gone");
    }
    for (const std::string& folder : after.folders) {
        if (before.folders.count(folder) != 0) continue;
        const bool onOutputPath =
            folder == s.output || s.output.compare(0, folder.size() + 1, folder + "/") == 0;
        if (!check.movesHappen || !onOutputPath) check.Fail("a new folder " + folder);
    }

    if (outcome.outputFolderReady) {
        if (outcome.listed != listed) {
            check.Fail("listed " + std::to_string(outcome.listed) + ", expected " +
                       std::to_string(listed));
        }
        const int handled = s.dryRun ? outcome.skipped : outcome.moved + check.tooLongToNumber;
        if (handled != toMove) {
            check.Fail(std::string(s.dryRun ? "skipped " : "moved ") + std::to_string(handled) +
                       ", expected " + std::to_string(toMove));
        }
    }
    if (outcome.failed != check.tooLongToNumber) check.Fail("a move failed");
    // A scan that ended at the output step says why, and only that.
    if (!outcome.outputFolderReady && outcome.errors.size() != 1) {
        check.Fail("the output step failed without one reason");
    }
    for (const AnsiString& error : outcome.errors) {
        if (outcome.outputFolderReady &&
            error.find(std::strerror(ENAMETOOLONG)) == AnsiString::npos) {
            check.Fail("a move failed for another reason than a name too long");
        }
    }

    fuzz::RemoveTree(s.run);
    if (!s.elsewhere.empty()) fuzz::RemoveTree(s.elsewhere);
    return 0;
}
