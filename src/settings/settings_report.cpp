/*
 * Turns each created section into readable text by walking its key table, formatting every value
 * by the type it is stored as.
 */
#include "settings/settings_report.h"

#include <charconv>
#include <type_traits>

AnsiString FormatSettingValue(const ValueRef& value) {
    return std::visit(
        [](auto* member) -> AnsiString {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, int>) {
                return IntToStr(*member);
            } else if constexpr (std::is_same_v<T, float>) {
                char buffer[64];
                // The shortest form of any float, such as "0.1" for 0.1f or "3.4028235e+38" for
                // the largest float, fits well inside 64 bytes, so to_chars does not run out of
                // room here.
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, *member);
                // to_chars writes no terminator, so the end pointer is what bounds the text.
                return AnsiString(buffer, result.ptr);
            } else {
                return *member;
            }
        },
        value);
}

AnsiString RenderSettingsReport(const CQuorvelSettings& settings) {
    AnsiString text;
    settings.ForEachSection([&text](auto* section) {
        if (section == nullptr) return;
        using Section = std::remove_pointer_t<decltype(section)>;
        const auto& table = Section::KeyTable;
        text += AnsiString("[") + table.section + "]\n";
        if (!section->ErrorText.empty()) text += "; error: " + section->ErrorText + "\n";
        for (std::size_t i = 0; i < table.size(); ++i) {
            text += AnsiString(table.Key(i)) + "=" + FormatSettingValue(table.Value(*section, i)) +
                    "\n";
        }
    });
    return text;
}
