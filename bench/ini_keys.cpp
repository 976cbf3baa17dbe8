// The product INI file's sections and keys, taken from the settings
// library's own key tables so that the benchmarks fetch exactly what it reads.
#include "ini_keys.h"

#include <type_traits>

#include "settings/quorvel_settings.h"

namespace bench {
namespace {

IniKind KindOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer:
            return IniKind::Integer;
        case ValueKind::Float:
            return IniKind::Float;
        case ValueKind::Text:
            break;
    }
    return IniKind::Text;
}

}  // namespace

const std::vector<IniSection>& ProductIniSections() {
    struct Listing {
        std::vector<std::vector<IniKey>> keys;  // owns what the sections' spans show
        std::vector<IniSection> sections;
    };
    static const Listing listing = [] {
        Listing made;
        const CQuorvelSettings settings("");  // no INI file: only the section objects
        settings.ForEachSection([&made](auto* section) {
            using Section = std::remove_cv_t<std::remove_pointer_t<decltype(section)>>;
            const auto& table = Section::KeyTable;
            std::vector<IniKey>& keys = made.keys.emplace_back();
            for (std::size_t i = 0; i < table.size(); ++i)
                keys.push_back({table.Key(i), KindOf(table.Kind(i))});
        });
        std::size_t index = 0;
        settings.ForEachSection([&made, &index](auto* section) {
            using Section = std::remove_cv_t<std::remove_pointer_t<decltype(section)>>;
            made.sections.push_back(
                {Section::KeyTable.section, kSectionIsWritable<Section>, made.keys[index++]});
        });
        return made;
    }();
    return listing.sections;
}

}  // namespace bench
