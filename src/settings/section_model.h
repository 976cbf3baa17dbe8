// The section model: what every INI section class shares.
//
// A section class holds ErrorText, Modified and one value member per key, and
// describes its keys in one static key table (the section name and, in key
// order, each key literal with the member that receives it). The generic
// ReadSection / WriteSection below run that table; no class has a loop of its
// own. Only Exception (and classes derived from it) is caught, and its
// Message ends up in the section's ErrorText; any other exception passes on.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <variant>

#include "ini/ini_file.h"
#include "platform/ansi_string.h"

// The value kinds, in the order of the alternatives of ValueRef / MemberPtr.
enum class ValueKind { Integer = 0, Float = 1, Text = 2 };

// Where one key's value lives in a section object.
using ValueRef = std::variant<int*, float*, AnsiString*>;

// One key of one section object: its literal and its member.
struct KeySlot {
    const char* key;
    ValueRef value;
};

// Yields key i (0-based, key order) of a section object.
using SlotAt = std::function<KeySlot(std::size_t)>;

// Reads `count` keys of `section`, storing each answer at once. A null
// accessor gives 0 and changes nothing. On an Exception the keys read so far
// keep their new values, errorText gets the message and the result is 0; a
// successful read leaves errorText as it was.
int ReadSectionKeys(TCustomIniFile* ini, const char* section, std::size_t count, const SlotAt& slot,
                    AnsiString& errorText);

// Writes `count` keys of `section` in key order and then clears `modified`. A
// null accessor gives 0 and changes nothing. On an Exception the keys handed
// over so far stay written, `modified` keeps its value, errorText gets the
// message and the result is 0.
int WriteSectionKeys(TCustomIniFile* ini, const char* section, std::size_t count,
                     const SlotAt& slot, AnsiString& errorText, int& modified);

// Narrows a double read from the file to single precision with IEEE
// round-to-nearest; values beyond the float range become infinities.
float NarrowToFloat(double value);

template <class C>
using MemberPtr = std::variant<int C::*, float C::*, AnsiString C::*>;

template <class C>
struct KeyEntry {
    const char* key;
    MemberPtr<C> member;
};

// Key table of a class whose values are named members.
template <class C, std::size_t N>
struct MemberTable {
    const char* section;
    std::array<KeyEntry<C>, N> keys;

    static constexpr std::size_t size() { return N; }
    const char* Key(std::size_t i) const { return keys[i].key; }
    ValueKind Kind(std::size_t i) const { return static_cast<ValueKind>(keys[i].member.index()); }
    ValueRef Value(C& object, std::size_t i) const {
        return std::visit([&object](auto member) -> ValueRef { return &(object.*member); },
                          keys[i].member);
    }
};

// Key table of a class that holds all its (text) values in one array, value
// i belonging to key i.
template <class C, std::size_t N>
struct TextArrayTable {
    const char* section;
    std::array<const char*, N> keys;
    std::array<AnsiString, N> C::*texts;

    static constexpr std::size_t size() { return N; }
    const char* Key(std::size_t i) const { return keys[i]; }
    ValueKind Kind(std::size_t) const { return ValueKind::Text; }
    ValueRef Value(C& object, std::size_t i) const { return &(object.*texts)[i]; }
};

// True for the classes that can be written back.
template <class C>
constexpr bool kSectionIsWritable = requires(C& section, TCustomIniFile* ini) {
    section.Write(ini);
};

template <class C>
SlotAt SlotsOf(C& section) {
    return [&section](std::size_t i) {
        return KeySlot{C::KeyTable.Key(i), C::KeyTable.Value(section, i)};
    };
}

template <class C>
int ReadSection(C& section, TCustomIniFile* ini) {
    return ReadSectionKeys(ini, C::KeyTable.section, C::KeyTable.size(), SlotsOf(section),
                           section.ErrorText);
}

template <class C>
int WriteSection(C& section, TCustomIniFile* ini) {
    return WriteSectionKeys(ini, C::KeyTable.section, C::KeyTable.size(), SlotsOf(section),
                            section.ErrorText, section.Modified);
}
