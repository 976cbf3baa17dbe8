// Any bytes as the product's INI file, loaded by the settings object from a
// scratch Windows folder. All 33 sections are read; the writable sections (now
// and then only some of them) get new values, their loaded ones, a mixture, or
// a value that cannot be written, and are written back by WriteAll. Then:
//   - every line the writes had no business with is still in the file, byte
//     for byte and in order, and nothing but written keys and sections is new;
//   - loading the file again reads every written value exactly (floats as the
//     single-precision value) and every other key as it was read before;
//   - a section whose value could not be written reports it and stays
//     modified, with the keys before that value written and the rest not;
//   - loading and closing again without changes leaves the file as it is;
//   - the file keeps its permissions, and a link to it stays a link;
//   - a change another program saved meanwhile survives the save.
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/quorvel_settings.h"
#include "settings/section_3x5_photo_pages.h"
#include "settings/section_4x6_photo_pages.h"
#include "settings/section_alternates.h"
#include "settings/section_autosave.h"
#include "settings/section_autoupdater.h"
#include "settings/section_cafe.h"
#include "settings/section_colors.h"
#include "settings/section_colorschemes.h"
#include "settings/section_compsadjustments.h"
#include "settings/section_customcommands.h"
#include "settings/section_descriptions.h"
#include "settings/section_directories.h"
#include "settings/section_display.h"
#include "settings/section_exclude_print_modified.h"
#include "settings/section_include_print_modified.h"
#include "settings/section_indexopts.h"
#include "settings/section_installer.h"
#include "settings/section_lenderemail.h"
#include "settings/section_libraries.h"
#include "settings/section_locationservice.h"
#include "settings/section_mouse.h"
#include "settings/section_neighborhoodadj.h"
#include "settings/section_networking.h"
#include "settings/section_options.h"
#include "settings/section_orsek.h"
#include "settings/section_pdfxchange.h"
#include "settings/section_photoalternates.h"
#include "settings/section_printing.h"
#include "settings/section_services.h"
#include "settings/section_signoptions.h"
#include "settings/section_skeletons.h"
#include "settings/section_vendor.h"
#include "settings/section_vss.h"
#include "support/ini_text_model.h"
#include "support/temp_folder.h"

namespace {

// One value of one key, as a section member holds it. Floats are compared by
// their bits: "exactly" means exactly.
struct Value {
    ValueKind kind = ValueKind::Text;
    std::int32_t integer = 0;
    float real = 0.0f;
    AnsiString text;

    bool operator==(const Value& o) const {
        if (kind != o.kind) return false;
        switch (kind) {
            case ValueKind::Integer:
                return integer == o.integer;
            case ValueKind::Float:
                return std::memcmp(&real, &o.real, sizeof real) == 0;
            case ValueKind::Text:
                return text == o.text;
        }
        return false;
    }
    // Whether the accessor must refuse it: it would break the file.
    bool Unwritable() const {
        if (kind == ValueKind::Float) return !std::isfinite(real);
        return kind == ValueKind::Text &&
               text.find_first_of(std::string("\r\n\0", 3)) != AnsiString::npos;
    }
    std::string Show() const {
        switch (kind) {
            case ValueKind::Integer:
                return std::to_string(integer);
            case ValueKind::Float: {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%a", static_cast<double>(real));
                return buf;
            }
            case ValueKind::Text:
                return "\"" + text + "\"";
        }
        return {};
    }
};

Value Get(const ValueRef& ref) {
    Value v;
    v.kind = static_cast<ValueKind>(ref.index());
    std::visit(
        [&v](auto* member) {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, int>) {
                v.integer = *member;
            } else if constexpr (std::is_same_v<T, float>) {
                v.real = *member;
            } else {
                v.text = *member;
            }
        },
        ref);
    return v;
}

void Set(const ValueRef& ref, const Value& v) {
    std::visit(
        [&v](auto* member) {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, int>) {
                *member = v.integer;
            } else if constexpr (std::is_same_v<T, float>) {
                *member = v.real;
            } else {
                *member = v.text;
            }
        },
        ref);
}

// Every key's value, section by section in table order.
using Snapshot = std::vector<std::vector<Value>>;

Snapshot Take(CQuorvelSettings& settings) {
    Snapshot all;
    settings.ForEachSection([&all](auto*& section) {
        using C = std::remove_reference_t<decltype(*section)>;
        std::vector<Value> values;
        for (std::size_t i = 0; i < C::KeyTable.size(); ++i) {
            values.push_back(Get(C::KeyTable.Value(*section, i)));
        }
        all.push_back(std::move(values));
    });
    return all;
}

// Deterministic choices drawn from the input, so that a saved input replays.
class Choices {
  public:
    Choices(const std::uint8_t* data, std::size_t size) {
        state_ = 0xcbf29ce484222325ULL;
        for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001b3ULL;
    }
    std::uint64_t Next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

  private:
    std::uint64_t state_;
};

// A value of the same kind that the accessor must store and give back.
Value NewValue(const Value& old, Choices& c) {
    Value v = old;
    switch (old.kind) {
        case ValueKind::Integer: {
            static const std::int32_t kPicks[] = {0, 1, -1, INT32_MIN, INT32_MAX, 42, -7};
            v.integer = c.OneIn(3) ? static_cast<std::int32_t>(c.Next())
                                   : kPicks[c.Below(std::size(kPicks))];
            break;
        }
        case ValueKind::Float: {
            static const float kPicks[] = {0.0f,     -0.0f,   1.5f,         0.1f,
                                           -2.75f,   1e-3f,   3.4e38f,      FLT_MAX,
                                           -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 16777217.0f};
            if (c.OneIn(2)) {
                v.real = kPicks[c.Below(std::size(kPicks))];
            } else {
                do {
                    const auto bits = static_cast<std::uint32_t>(c.Next());
                    std::memcpy(&v.real, &bits, sizeof bits);
                } while (!std::isfinite(v.real));
            }
            break;
        }
        case ValueKind::Text: {
            // Blanks (the DOS ones too), quotes and INI punctuation at either
            // end are what the accessor must quote or keep; "\xC3\xA9" is one
            // UTF-8 letter, so that UTF-16 files can take every text.
            static const char* const kPieces[] = {
                "a", "Z", "0", " ", "\t", "\v", "\f", "\x1A", "\"",       "'",    ";",
                "=", "[", "]", "#", "\\", "$",  ",",  ".",    "\xC3\xA9", "0x1F", "C:\\Data\\"};
            v.text.clear();
            const std::size_t n = c.Below(9);
            for (std::size_t i = 0; i < n; ++i) v.text += kPieces[c.Below(std::size(kPieces))];
            break;
        }
    }
    return v;
}

// A value the accessor must refuse, when the kind has one.
bool MakeUnwritable(Value& v, Choices& c) {
    if (v.kind == ValueKind::Float) {
        v.real = c.OneIn(2) ? INFINITY : NAN;
        return true;
    }
    if (v.kind != ValueKind::Text) return false;
    static const char kBreakers[] = {'\n', '\r', '\0'};
    v.text.insert(c.Below(v.text.size() + 1), 1, kBreakers[c.Below(3)]);
    return true;
}

const char kRejected[] = "The specified INI file DOES NOT appear to be valid.";

void CheckSettingsLoaded(const CQuorvelSettings& settings, const char* when) {
    if (settings.IniFile == nullptr) {
        fuzz::Fail(std::string(when) + ": no accessor; ErrorText: " + settings.ErrorText);
    }
    if (!settings.ErrorText.empty() && settings.ErrorText != kRejected) {
        fuzz::Fail(std::string(when) + ": unexpected ErrorText: " + settings.ErrorText);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string run = fuzz::MakeFreshFolder();
    const std::string iniPath = run + "/Vek.ini";
    const fuzz::Bytes original(data, data + size);
    Choices choices(data, size);

    // Sometimes Vek.ini is a relative link to the real file, which a save must
    // update in place of the link; the file's permissions must survive too.
    const bool viaLink = choices.OneIn(4);
    const std::string realPath = viaLink ? run + "/real/settings.ini" : iniPath;
    if (viaLink) {
        if (mkdir((run + "/real").c_str(), 0755) != 0 ||
            symlink("real/settings.ini", iniPath.c_str()) != 0) {
            fuzz::Fail("cannot make the link " + iniPath);
        }
    }
    fuzz::WriteWholeFile(realPath, original);
    static const mode_t kModes[] = {0600, 0640, 0644, 0664};
    const mode_t permissions = kModes[choices.Below(std::size(kModes))];
    if (chmod(realPath.c_str(), permissions) != 0) fuzz::Fail("chmod " + realPath);

    Snapshot expected;
    std::vector<fuzz::WrittenKey> written;
    fuzz::Bytes onDisk = original;  // the file as it is just before the save
    {
        CQuorvelSettings settings(run);
        CheckSettingsLoaded(settings, "first load");
        // A file without "Directories" is not read on construction; read it
        // anyway, every section must cope with whatever the file holds.
        if (settings.ReadAll() != 1) fuzz::Fail("ReadAll failed: " + settings.ErrorText);
        const Snapshot loaded = Take(settings);
        expected = loaded;

        struct Plan {
            std::string section;
            std::size_t sectionIndex;
            std::size_t firstUnwritable;  // key count when none
        };
        std::vector<Plan> plans;
        std::size_t sectionIndex = 0;
        const bool someSectionsOnly = choices.OneIn(4);
        settings.ForEachSection([&](auto*& section) {
            using C = std::remove_reference_t<decltype(*section)>;
            const std::size_t s = sectionIndex++;
            if constexpr (kSectionIsWritable<C>) {
                if (!section->ErrorText.empty()) {
                    fuzz::Fail(std::string(C::KeyTable.section) +
                               " read failed: " + section->ErrorText);
                }
                // Usually every writable section; now and then only some, so
                // that untouched writable sections are seen to stay as well.
                if (someSectionsOnly && choices.OneIn(2)) return;
                // 0: the loaded values back, 1: all new, 2: a mixture.
                const std::size_t how = choices.Below(3);
                std::vector<Value> values = loaded[s];
                for (Value& v : values) {
                    if (how == 1 || (how == 2 && choices.OneIn(2))) v = NewValue(v, choices);
                }
                if (choices.OneIn(16)) {
                    MakeUnwritable(values[choices.Below(values.size())], choices);
                }

                std::size_t firstUnwritable = values.size();
                for (std::size_t i = 0; i < values.size(); ++i) {
                    Set(C::KeyTable.Value(*section, i), values[i]);
                    if (firstUnwritable == values.size() && values[i].Unwritable()) {
                        firstUnwritable = i;
                    }
                    if (i < firstUnwritable) {
                        expected[s][i] = values[i];
                        written.push_back({C::KeyTable.section, C::KeyTable.Key(i)});
                    }
                }
                section->Modified = 1;
                plans.push_back({C::KeyTable.section, s, firstUnwritable});
            }
        });

        // Now and then another program saves the file meanwhile (a comment
        // line put in front); the save must keep that change as well.
        if (choices.OneIn(8) &&
            fuzz::SplitIniText(original).encoding == fuzz::IniTextEncoding::Bytes) {
            static const std::string kComment = ";saved by another program\r\n";
            onDisk.assign(kComment.begin(), kComment.end());
            onDisk.insert(onDisk.end(), original.begin(), original.end());
            fuzz::WriteWholeFile(realPath, onDisk);
        }

        if (settings.WriteAll() != 1) fuzz::Fail("WriteAll failed: " + settings.ErrorText);

        std::size_t planIndex = 0;
        sectionIndex = 0;
        settings.ForEachSection([&](auto*& section) {
            using C = std::remove_reference_t<decltype(*section)>;
            const std::size_t s = sectionIndex++;
            if (planIndex == plans.size() || plans[planIndex].sectionIndex != s) return;
            const Plan& plan = plans[planIndex++];
            const bool complete = plan.firstUnwritable == C::KeyTable.size();
            const std::string failurePrefix =
                "The following exception occurred while writing the " + plan.section + " section: ";
            if (complete && (section->Modified != 0 || !section->ErrorText.empty())) {
                fuzz::Fail(plan.section +
                           " written in full but Modified=" + std::to_string(section->Modified) +
                           ", ErrorText: " + section->ErrorText);
            }
            if (!complete &&
                (section->Modified != 1 ||
                 section->ErrorText.compare(0, failurePrefix.size(), failurePrefix) != 0)) {
                fuzz::Fail(plan.section + " has an unwritable value at key " +
                           C::KeyTable.Key(plan.firstUnwritable) +
                           " but reports Modified=" + std::to_string(section->Modified) +
                           ", ErrorText: " + section->ErrorText);
            }
        });
    }  // the destructor writes the still-modified sections again and saves

    const fuzz::Bytes saved = fuzz::ReadWholeFile(iniPath);
    struct stat st;
    if (lstat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & 07777) != permissions) {
        fuzz::Fail("the saved file lost its permissions or is no regular file");
    }
    char target[64] = {};
    if (viaLink && (readlink(iniPath.c_str(), target, sizeof target - 1) < 0 ||
                    std::string(target) != "real/settings.ini")) {
        fuzz::Fail("the save replaced the link " + iniPath);
    }
    const std::string lines = fuzz::CheckOnlyWrittenLinesChanged(
        fuzz::SplitIniText(onDisk), fuzz::SplitIniText(saved), written);
    if (!lines.empty()) fuzz::Fail("saved file: " + lines);

    {
        CQuorvelSettings again(run);
        CheckSettingsLoaded(again, "second load");
        if (again.ReadAll() != 1) fuzz::Fail("second ReadAll failed: " + again.ErrorText);
        const Snapshot reread = Take(again);
        std::size_t s = 0;
        again.ForEachSection([&](auto*& section) {
            using C = std::remove_reference_t<decltype(*section)>;
            for (std::size_t i = 0; i < C::KeyTable.size(); ++i) {
                if (!(reread[s][i] == expected[s][i])) {
                    fuzz::Fail(std::string("[") + C::KeyTable.section + "] " + C::KeyTable.Key(i) +
                               " reads back as " + reread[s][i].Show() + ", expected " +
                               expected[s][i].Show());
                }
            }
            (void)section;
            ++s;
        });
    }  // nothing was modified: closing must not touch the file
    if (fuzz::ReadWholeFile(iniPath) != saved) {
        fuzz::Fail("loading and closing without changes altered the file");
    }

    fuzz::RemoveTree(run);
    return 0;
}
