// The 33 key tables against an independent listing: data/full.ini holds every
// key of every section, in table and key order, each with a value that names
// its section and position (integers section*1000+position, floats the same
// plus 0.5, texts "Section#position"), and a "; writable" or "; read-only"
// line under each header. Loading it through the settings object must put
// every value into the member of its own key.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "settings/quorvel_settings.h"
#include "settings/settings_report.h"
#include "settings_test_support.h"

namespace {

struct ListedSection {
    std::string name;
    bool writable = false;
    std::vector<std::pair<std::string, std::string>> keys;
};

std::vector<ListedSection> ReadListing() {
    std::vector<ListedSection> listing;
    std::ifstream in(SettingsTestData("full.ini"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            listing.push_back({line.substr(1, line.size() - 2), false, {}});
        } else if (line == "; writable") {
            listing.back().writable = true;
        } else if (line.front() != ';') {
            const auto eq = line.find('=');
            listing.back().keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return listing;
}

ValueKind KindOfListedValue(const std::string& value) {
    if (value.find('#') != std::string::npos) return ValueKind::Text;
    if (value.find('.') != std::string::npos) return ValueKind::Float;
    return ValueKind::Integer;
}

TEST(SectionTable, EveryKeyLandsInItsOwnMember) {
    const std::vector<ListedSection> listing = ReadListing();
    ASSERT_EQ(listing.size(), 33u);

    TempDir dir;
    WriteFile(dir / "WIN/Vek.ini", ReadFile(SettingsTestData("full.ini")));
    CQuorvelSettings settings(dir / "WIN");
    ASSERT_EQ(settings.ErrorText, "");

    std::size_t index = 0, keys = 0, writableKeys = 0;
    settings.ForEachSection([&](auto* section) {
        using Section = std::remove_pointer_t<decltype(section)>;
        const auto& table = Section::KeyTable;
        ASSERT_LT(index, listing.size());
        const ListedSection& listed = listing[index++];
        SCOPED_TRACE(listed.name);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(table.section, listed.name);
        EXPECT_EQ(kSectionIsWritable<Section>, listed.writable);
        EXPECT_EQ(section->ErrorText, "");
        ASSERT_EQ(table.size(), listed.keys.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table.Key(i), listed.keys[i].first) << "position " << i + 1;
            EXPECT_EQ(table.Kind(i), KindOfListedValue(listed.keys[i].second)) << table.Key(i);
            EXPECT_EQ(FormatSettingValue(table.Value(*section, i)), listed.keys[i].second)
                << table.Key(i);
        }
        keys += table.size();
        if (kSectionIsWritable<Section>) writableKeys += table.size();
    });
    EXPECT_EQ(index, 33u);
    EXPECT_EQ(keys, 1219u);
    EXPECT_EQ(writableKeys, 148u);
}

// Members are declared integers first, then the float, then texts, each group
// in key order ("IndexOpts" declares "SearchType" before "ListFields"); every
// key has a member of its own; a new object holds only zero values.
TEST(SectionTable, MembersAreGroupedByKindInKeyOrderAndStartAtZero) {
    CQuorvelSettings settings("");
    ASSERT_EQ(settings.IniFile, nullptr);
    settings.ForEachSection([](auto* section) {
        using Section = std::remove_pointer_t<decltype(section)>;
        const auto& table = Section::KeyTable;
        SCOPED_TRACE(table.section);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->ErrorText, "");
        EXPECT_EQ(section->Modified, 0);

        std::vector<std::size_t> expected(table.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
            return table.Kind(a) < table.Kind(b);
        });
        if (std::string(table.section) == "IndexOpts")
            std::reverse(expected.begin(), expected.end());

        std::vector<std::size_t> declared = expected;
        const auto address = [&](std::size_t i) {
            return std::visit([](auto* member) { return reinterpret_cast<const char*>(member); },
                              table.Value(*section, i));
        };
        std::sort(declared.begin(), declared.end(), [&](std::size_t a, std::size_t b) {
            return std::less<const char*>{}(address(a), address(b));
        });
        EXPECT_EQ(declared, expected);
        for (std::size_t i = 0; i + 1 < declared.size(); ++i) {
            EXPECT_NE(address(declared[i]), address(declared[i + 1])) << table.Key(declared[i]);
        }
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string shown = FormatSettingValue(table.Value(*section, i));
            EXPECT_TRUE(shown == "" || shown == "0") << table.Key(i) << "=" << shown;
        }
    });
}

}  // namespace
