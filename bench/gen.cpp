// bench-gen: writes the data the benchmarks run on, deterministically.
//
//   bench-gen tree DIR FILES FOLDERS   report tree: one file in five named like a
//                                      report, half of those genuine; some
//                                      dot-folders that the search skips
//   bench-gen headers DIR FILES        report-named files, half of them genuine
//   bench-gen movers DIR FILES         non-report files in one folder, unique names
//   bench-gen many DIR FILES           empty report-named files, 1000 per folder
//   bench-gen settings-ini FILE        the product INI: all 33 sections, every key
//   bench-gen big-ini FILE KEYS        a large INI, 100 keys per section, ~105 bytes a line
//
// Each command prints one line of facts about what it wrote (counts, sizes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ini_keys.h"

namespace {

// Exits with status 1, which keeps generation errors apart from usage errors (status 2).
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench-gen: %s\n", message.c_str());
    std::exit(1);
}

// Small deterministic generator, so that every run writes the same data.
class Rng {
  public:
    // Seed 0 still yields a nonzero starting state of 1, which the xorshift steps need.
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Each xor-shift step can be undone, so a nonzero state never turns into zero and the sequence
    // for a given seed is always the same.
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // n must be positive. The value is Next() modulo n, in the range 0..n-1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

void MakeFolder(const std::string& path) {
    // An existing folder is accepted, so running again on the same directory works.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create " + path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // O_TRUNC makes a rerun replace earlier contents instead of leaving longer old bytes behind.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("cannot create " + path);
    // Empty contents skip the write call. A short write counts as a failure.
    if (!bytes.empty() &&
        write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Fail("cannot write " + path);
    close(fd);
}

// The bytes of a literal, embedded NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    // N - 1 drops only the terminating NUL. A std::string built from a plain char pointer would
    // instead stop at the first embedded NUL.
    return std::string(literal, N - 1);
}

// The leading fields of a genuine report: "HEADER", NUL, one byte, four
// bytes, then the texts "2.2", "1", "A" and "B".
const std::string kGenuineHeader = Bytes(
    "HEADER\0\x01\x10\x00\x00\x00"
    "2.2\0"
    "1\0"
    "A\0"
    "B");

// Contents for report-named file number `index`: even numbers are genuine
// (some exactly the header, most with a body after it), odd ones fail the
// check at different fields.
std::string ReportContent(long index, Rng& rng) {
    if (index % 2 == 0) {
        // For example, index 10 and index 20 get exactly the header, while 2, 4, 6 and 8 get a
        // header followed by a body.
        if (index % 10 == 0) return kGenuineHeader;
        // The extra NUL ends the fourth field "B" before the random body starts.
        std::string bytes = kGenuineHeader + '\0';
        // Below(7 * 1024) gives 0..7167, so the file is 1024 to 8191 bytes long.
        bytes.resize(1024 + static_cast<std::size_t>(rng.Below(7 * 1024)));
        for (std::size_t i = kGenuineHeader.size() + 1; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(rng.Next());
        return bytes;
    }
    // Odd indices go through the cases in turn: 1 gives case 0 (empty), 3 gives case 1, 5 gives
    // case 2, 7 gives case 3, 9 gives case 4 and 11 gives the text file.
    switch ((index / 2) % 6) {
        case 0:
            return "";
        case 1:
            return Bytes(
                "header\0\x01\x10\x00\x00\x00"
                "2.2\0"
                "1\0"
                "A\0"
                "B");
        case 2:
            return Bytes(
                "HEADER\0\x01\x10\x00\x00\x00"
                "2.1\0"
                "1\0"
                "A\0"
                "B");
        case 3:
            // Eleven bytes is shorter than the 12 that the header checks in bench-floor and
            // bench-baseline-scan require.
            return kGenuineHeader.substr(0, 11);
        case 4:
            return Bytes(
                "HEADER\0\x01\x10\x00\x00\x00"
                "2.2\0"
                "0\0"
                "A\0"
                "B");
        default: {
            // The text grows to at least 2048 bytes, so it fills more than a short read would
            // take.
            std::string text = "Appraisal notes, not a report.\r\n";
            while (text.size() < 2048) text += "Subject property inspected; see photos.\r\n";
            return text;
        }
    }
}

// A report-like file name; the variants all contain ".rpt" in some case.
std::string ReportName(long index) {
    char name[64];
    // The pattern is chosen by index % 5; patterns 0 and 4 are the same. For example, index 6
    // gives "Report 0000006.RPT" and index 7 gives "old0000007.rpt.bak".
    static const char* const kPatterns[] = {"r%07ld.rpt", "Report %07ld.RPT", "old%07ld.rpt.bak",
                                            "x%07ld.rptx", "r%07ld.rpt"};
    std::snprintf(name, sizeof name, kPatterns[index % 5], index);
    return name;
}

std::string OtherName(long index) {
    char name[64];
    // None of these names contains ".rpt", so the listing skips them.
    static const char* const kPatterns[] = {"doc%07ld.txt", "img%07ld.jpg", "notes%07ld.dat",
                                            "sketch%07ld.skt"};
    std::snprintf(name, sizeof name, kPatterns[index % 4], index);
    return name;
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Rejects empty text, trailing characters such as "12x", and negative values.
    if (text.empty() || *end || value < 0) Fail("not a count: " + text);
    return value;
}

// Folders 1..folders form a tree of fan-out 10 below `root` (folder i sits in
// folder (i-1)/10, 0 being the root); one leaf in 40 is a dot-folder.
void Tree(const std::string& root, long files, long folders) {
    if (folders < 1) Fail("at least one folder is needed");
    MakeFolder(root);
    // Entry 0 is the root, so path[i] lines up with folder number i.
    std::vector<std::string> path(static_cast<std::size_t>(folders) + 1);
    std::vector<bool> hidden(path.size(), false);
    path[0] = root;
    long dotFolders = 0;
    for (long i = 1; i <= folders; ++i) {
        // For example, folders 1..10 sit in the root and folders 11..20 sit in folder 1.
        const long parent = (i - 1) / 10;
        // A folder is a leaf when its first child number, 10 * i + 1, is above the count. With 100
        // folders, folder 10 is a leaf (101 > 100) and folder 9 is not (91 <= 100). Folder 40 is
        // then a leaf and also a dot-folder.
        const bool leaf = 10 * i + 1 > folders;
        const bool dot = leaf && i % 40 == 0;
        char name[32];
        std::snprintf(name, sizeof name, dot ? ".cache%05ld" : "f%05ld", i);
        path[i] = path[parent] + "/" + name;
        // A folder inherits hiddenness from its parent, so files anywhere beneath a dot-folder
        // drop out of the expected counts.
        hidden[i] = dot || hidden[parent];
        dotFolders += dot;
        MakeFolder(path[i]);
    }
    Rng rng(1);
    long listed = 0, genuine = 0, r = 0;
    for (long g = 0; g < files; ++g) {
        // File g is number g / folders in its folder; one in five per folder
        // is report-named, staggered so that every folder gets its share.
        const long folder = 1 + g % folders;
        // Adding the folder offset to the position shifts the report slots from folder to folder.
        // With 3 folders, file 0 (0 + 0) is report-named, while file 4 (1 + 1 = 2) is not.
        if ((g / folders + g % folders) % 5 == 0) {
            // r counts report files from 1, so names stay unique across folders. The first report
            // file is odd and therefore fails the check.
            ++r;
            WriteFile(path[folder] + "/" + ReportName(r), ReportContent(r, rng));
            // Only files outside dot-folders are counted, which matches what the listing will
            // find.
            if (!hidden[folder]) {
                ++listed;
                genuine += r % 2 == 0;
            }
        } else {
            // Other files are empty and are named by g, so no two of them collide.
            WriteFile(path[folder] + "/" + OtherName(g), "");
        }
    }
    std::printf("tree %s: %ld files in %ld folders (%ld dot-folders); %ld listed, %ld genuine\n",
                root.c_str(), files, folders, dotFolders, listed, genuine);
}

// Writes groups of 1000 files into folders d000, d001 and so on.
void Headers(const std::string& root, long files) {
    MakeFolder(root);
    Rng rng(2);
    long genuine = 0;
    for (long i = 0; i < files; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/d%03ld", i / 1000);
        // Each folder is created when the first file of its group is written.
        if (i % 1000 == 0) MakeFolder(root + folder);
        WriteFile(root + folder + "/" + ReportName(i), ReportContent(i, rng));
        // Even indices are genuine, index 0 included, so 5 files give 3 genuine.
        genuine += i % 2 == 0;
    }
    std::printf("headers %s: %ld files, %ld genuine\n", root.c_str(), files, genuine);
}

void Movers(const std::string& root, long files) {
    MakeFolder(root);
    for (long i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/m%07ld.rpt", i);
        // Every name ends in ".rpt" so the listing picks it up, but the contents fail the header
        // check, so each file is a candidate for moving.
        WriteFile(root + name, "Not a report: a letter saved with the wrong name.\r\n");
    }
    std::printf("movers %s: %ld non-report files\n", root.c_str(), files);
}

void Many(const std::string& root, long files) {
    MakeFolder(root);
    for (long i = 0; i < files; ++i) {
        char folder[32], name[32];
        std::snprintf(folder, sizeof folder, "/d%04ld", i / 1000);
        if (i % 1000 == 0) MakeFolder(root + folder);
        std::snprintf(name, sizeof name, "/e%07ld.rpt", i);
        const std::string path = root + folder + name;
        // The file is only created, never written, so it stays empty.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) Fail("cannot create " + path);
        close(fd);
    }
    // The folder count is rounded up: 2500 files give 3 folders.
    std::printf("many %s: %ld empty report-named files in %ld folders\n", root.c_str(), files,
                (files + 999) / 1000);
}

// A plausible value for a key of the product INI.
std::string ProductValue(const std::string& section, const bench::IniKey& key, Rng& rng) {
    const std::string name = key.name;
    // The float value is picked from the rng at random, one of the two choices.
    if (key.kind == bench::IniKind::Float) return rng.Below(2) ? "1.25" : "0.85";
    if (key.kind == bench::IniKind::Integer) {
        // Colour integers lie in 0..16777215.
        if (name.find("Color") != std::string::npos) return std::to_string(rng.Below(16777216));
        if (name == "VendorZip") return "30301";
        // rfind with position 0 tests whether the name begins with "LastWindow".
        if (name.rfind("LastWindow", 0) == 0) return std::to_string(100 + rng.Below(900));
        return std::to_string(rng.Below(3));
    }
    if (section == "Directories") {
        static const char* const kDirs[] = {"C:\\Quorvel\\",
                                            "C:\\Quorvel\\Private\\",
                                            "C:\\Quorvel\\",
                                            "C:\\Quorvel\\Images\\",
                                            "C:\\Quorvel\\AutoSave\\",
                                            "C:\\Quorvel\\Data\\Reports\\",
                                            "C:"};
        // The static index cycles through the seven entries across calls in order and does not
        // touch the rng.
        static int next = 0;
        return kDirs[next++ % 7];
    }
    static const char* const kForms[] = {
        "Uniform Residential Appraisal Report",
        "Market Conditions Addendum to the Appraisal Report",
        "Individual Condominium Unit Appraisal Report",
        "Exterior-Only Inspection Residential Appraisal Report",
        "Small Residential Income Property Appraisal Report",
        "Manufactured Home Appraisal Report",
        "Comparable Photo Page",
        "Subject Photo Addendum",
        "Location Map",
        "Flood Map",
        "Building Sketch",
        "Additional Comparables",
        "Invoice",
        "Appraiser Certification",
        "Operating Income Statement",
        "Desktop Underwriter Property Inspection Report",
    };
    static const char* const kLayouts[] = {"3x5", "4x6", "1-3", "4-6", "7-9"};
    // Builds a form title, then the key name, then a layout in parentheses.
    if (section == "Descriptions" || section == "Alternates" || section == "PhotoAlternates" ||
        section == "LenderEmail")
        return std::string(kForms[rng.Below(16)]) + " - " + name + " (" + kLayouts[rng.Below(5)] +
               ")";
    if (section.find("PHOTO_PAGES") != std::string::npos)
        return std::string(kForms[6 + rng.Below(5)]) + "," + name + ",PHT" +
               kLayouts[rng.Below(2)] + "," + std::to_string(1 + rng.Below(6));
    if (section == "Custom Commands") return "C:\\Quorvel\\Tools\\" + name + ".exe /run";
    if (section == "Colors" || section == "Colorschemes") {
        char text[16];
        std::snprintf(text, sizeof text, "$00%06X", rng.Below(16777216));
        return text;
    }
    // Name tests run in order and the first match wins, so a key whose name contains both "Url"
    // and "Email" gets the URL value.
    if (name.find("Url") != std::string::npos) return "https://www.quorvel.example/";
    if (name.find("Email") != std::string::npos) return "support@quorvel.example";
    if (name.find("Phone") != std::string::npos || name.find("Fax") != std::string::npos)
        return "(800) 555-01" + std::to_string(10 + rng.Below(90));
    if (name.find("Date") != std::string::npos) return "11/28/2026";
    static const char* const kWords[] = {"Yes", "No", "1", "0", "True", "Standard", "Default"};
    // Short names get a stock word half the time. Below is called twice here, which moves the rng
    // on for every later value.
    if (name.size() < 16 && rng.Below(2)) return kWords[rng.Below(7)];
    return "Value for " + name;
}

void SettingsIni(const std::string& file) {
    // Lines end in CRLF throughout.
    std::string text =
        "; Quorvel configuration\r\n; Written by the product's setup; edit with care.\r\n";
    Rng rng(3);
    std::size_t keys = 0;
    // keys counts every key written, across all sections.
    for (const bench::IniSection& section : bench::ProductIniSections()) {
        text += "\r\n[" + std::string(section.name) + "]\r\n";
        for (const bench::IniKey& key : section.keys) {
            text += std::string(key.name) + "=" + ProductValue(section.name, key, rng) + "\r\n";
            ++keys;
        }
    }
    // This extra section is not in the key table, so it adds to neither the printed section count
    // nor the key count.
    text += "\r\n[Recent Files]\r\nFile1=C:\\Quorvel\\Data\\Reports\\1042 Elm St.rpt\r\n";
    WriteFile(file, text);
    std::printf("settings-ini %s: %zu sections, %zu keys, %zu bytes\n", file.c_str(),
                bench::ProductIniSections().size(), keys, text.size());
}

void BigIni(const std::string& file, long keys) {
    std::string text = "; generated\r\n";
    // 106 bytes per key covers each 105-byte line plus the 16-byte section header shared by 100
    // keys.
    text.reserve(static_cast<std::size_t>(keys) * 106 + 64);
    Rng rng(4);
    for (long k = 0; k < keys; ++k) {
        char line[128];
        // A new section starts every 100 keys, with headers Section00000, Section00001 and so on.
        if (k % 100 == 0) {
            std::snprintf(line, sizeof line, "[Section%05ld]\r\n", k / 100);
            text += line;
        }
        // 105 bytes a line: "Key" + 6 digits + "=" + 93 value bytes + CRLF.
        int n = std::snprintf(line, sizeof line, "Key%06ld=Item %06ld value %llu ", k, k,
                              static_cast<unsigned long long>(rng.Next() % 1000000007ull));
        while (n < 103) line[n++] = static_cast<char>('a' + rng.Below(26));
        // The padding brings the line to 103 bytes, and CR LF brings it to 105.
        line[n++] = '\r';
        line[n++] = '\n';
        text.append(line, static_cast<std::size_t>(n));
    }
    WriteFile(file, text);
    // The section count is rounded up, so 250 keys give 3 sections.
    std::printf("big-ini %s: %ld keys in %ld sections, %zu bytes (%.2f MiB)\n", file.c_str(), keys,
                (keys + 99) / 100, text.size(), static_cast<double>(text.size()) / (1024.0 * 1024));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    // Each command needs its exact argument count. Any other form prints the usage and returns 2.
    if (command == "tree" && args.size() == 4) {
        Tree(args[1], Number(args[2]), Number(args[3]));
    } else if (command == "headers" && args.size() == 3) {
        Headers(args[1], Number(args[2]));
    } else if (command == "movers" && args.size() == 3) {
        Movers(args[1], Number(args[2]));
    } else if (command == "many" && args.size() == 3) {
        Many(args[1], Number(args[2]));
    } else if (command == "settings-ini" && args.size() == 2) {
        SettingsIni(args[1]);
    } else if (command == "big-ini" && args.size() == 3) {
        BigIni(args[1], Number(args[2]));
    } else {
        std::fprintf(
            stderr,
            "usage: bench-gen tree DIR FILES FOLDERS | headers DIR FILES | movers DIR FILES"
            " | many DIR FILES | settings-ini FILE | big-ini FILE KEYS\n");
        return 2;
    }
    return 0;
}
