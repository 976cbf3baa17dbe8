/*
 * Moves a section's keys between a TCustomIniFile and the members that a slot callable points at,
 * with one loop for reading and one for writing. Both loops choose the file's integer, float or
 * string accessor from each member's type. Both turn an Exception into a message in errorText and
 * a 0 return.
 */
#include "settings/section_model.h"

#include <cfloat>
#include <cmath>

#include "platform/exception.h"

namespace {

// What a section operation reports when the accessor throws.
AnsiString FailureText(const char* operation, const char* section, const Exception& e) {
    // For example, a failure while reading "Colors" gives "The following exception occurred while
    // reading the Colors section: " followed by the exception's message.
    return AnsiString("The following exception occurred while ") + operation + " the " + section +
           " section: " + e.Message;
}

}  // namespace

// Casts in-range values and NaN directly. A larger magnitude becomes FLT_MAX or infinity, carrying
// value's sign, as round-to-nearest would give.
float NarrowToFloat(double value) {
    // Largest double that still rounds to FLT_MAX: half a float ulp above it
    // (a tie goes to infinity, FLT_MAX's mantissa being odd).
    static const double kOverflow = FLT_MAX + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
    const double magnitude = std::fabs(value);
    if (magnitude <= FLT_MAX || std::isnan(value)) return static_cast<float>(value);
    // For example, 1e39 lies beyond kOverflow and yields infinity, while FLT_MAX plus 2^100 stays
    // below kOverflow and yields FLT_MAX.
    return std::copysign(magnitude < kOverflow ? FLT_MAX : HUGE_VALF, static_cast<float>(value));
}

int ReadSectionKeys(TCustomIniFile* ini, const char* section, std::size_t count, const SlotAt& slot,
                    AnsiString& errorText) {
    // A null file returns 0 and leaves errorText untouched.
    if (ini == nullptr) return 0;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const KeySlot s = slot(i);
            std::visit(
                [&](auto* member) {
                    using T = std::remove_pointer_t<decltype(member)>;
                    // A key missing from the file sets its member to 0, 0.0 or an empty string,
                    // the defaults passed to the accessors here.
                    if constexpr (std::is_same_v<T, int>) {
                        *member = ini->ReadInteger(section, s.key, 0);
                    } else if constexpr (std::is_same_v<T, float>) {
                        *member = NarrowToFloat(ini->ReadFloat(section, s.key, 0.0));
                    } else {
                        *member = ini->ReadString(section, s.key, AnsiString());
                    }
                },
                s.value);
        }
        return 1;
    } catch (const Exception& e) {
        // Keys read before the throw keep their new values and later keys keep their old ones.
        // Only Exception and its subclasses are caught.
        errorText = FailureText("reading", section, e);
        return 0;
    }
}

int WriteSectionKeys(TCustomIniFile* ini, const char* section, std::size_t count,
                     const SlotAt& slot, AnsiString& errorText, int& modified) {
    if (ini == nullptr) return 0;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const KeySlot s = slot(i);
            std::visit(
                [&](auto* member) {
                    using T = std::remove_pointer_t<decltype(member)>;
                    if constexpr (std::is_same_v<T, int>) {
                        ini->WriteInteger(section, s.key, *member);
                    } else if constexpr (std::is_same_v<T, float>) {
                        ini->WriteFloat(section, s.key, static_cast<double>(*member));
                    } else {
                        ini->WriteString(section, s.key, *member);
                    }
                },
                s.value);
        }
        // Modified is cleared only after every key has been written, so a failed write leaves it
        // unchanged and the section still counts as unsaved.
        modified = 0;
        return 1;
    } catch (const Exception& e) {
        errorText = FailureText("writing", section, e);
        return 0;
    }
}
