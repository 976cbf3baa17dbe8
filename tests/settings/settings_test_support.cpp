/*
 * Implements the map-backed accessor of the settings tests. Every read and write first goes
 * through Record, which logs the call and may throw, and only then touches the maps. Strings and
 * integers share the `values` map, with integers stored as decimal text. Floats live apart in
 * `floats`, so a key written as a float is not found by ReadString or ReadInteger.
 */
#include "settings_test_support.h"

#include <stdexcept>

#include "platform/exception.h"

// The folder comes from the RPTSCAN_SETTINGS_TEST_DATA macro, and the name is joined to it with
// '/'.
std::string SettingsTestData(const std::string& name) {
    return std::string(RPTSCAN_SETTINGS_TEST_DATA) + "/" + name;
}

// The call is logged before the check, so a failing call is itself in `calls`; with failOnCall at
// 0 nothing throws, since the size is at least 1 by then, and failOnCall 3 makes the third call
// throw.
void RecordingIni::Record(const std::string& call) {
    calls.push_back(call);
    if (static_cast<int>(calls.size()) != failOnCall) return;
    if (failWithStd) throw std::runtime_error("not ours");
    throw Exception("boom");
}

// A section counts as existing only when it holds a string or integer value; a section with only
// floats is not seen.
bool RecordingIni::SectionExists(const AnsiString& section) {
    Record("SectionExists " + section);
    for (const auto& entry : values) {
        if (entry.first.first == section) return true;
    }
    return false;
}

AnsiString RecordingIni::ReadString(const AnsiString& section, const AnsiString& key,
                                    const AnsiString& def) {
    Record("ReadString " + section + "/" + key);
    const auto found = values.find({section, key});
    return found == values.end() ? def : found->second;
}

int RecordingIni::ReadInteger(const AnsiString& section, const AnsiString& key, int def) {
    Record("ReadInteger " + section + "/" + key);
    const auto found = values.find({section, key});
    // std::stoi throws when the stored text does not start with a number.
    return found == values.end() ? def : std::stoi(found->second);
}

double RecordingIni::ReadFloat(const AnsiString& section, const AnsiString& key, double def) {
    Record("ReadFloat " + section + "/" + key);
    const auto found = floats.find({section, key});
    return found == floats.end() ? def : found->second;
}

void RecordingIni::WriteString(const AnsiString& section, const AnsiString& key,
                               const AnsiString& value) {
    Record("WriteString " + section + "/" + key + "=" + value);
    values[{section, key}] = value;
}

void RecordingIni::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
    Record("WriteInteger " + section + "/" + key + "=" + std::to_string(value));
    values[{section, key}] = std::to_string(value);
}

void RecordingIni::WriteFloat(const AnsiString& section, const AnsiString& key, double value) {
    Record("WriteFloat " + section + "/" + key);
    floats[{section, key}] = value;
}

void RecordingIni::UpdateFile() {
    Record("UpdateFile");
}
