/*
 * Builds the settings object. Construct allocates every section through ForEachSection and finds
 * the INI file with LocateIniFile. Load then opens that file, checks it for a Directories section
 * and reads all sections. The destructor writes back the modified sections before freeing them and
 * the accessor. Load sets ErrorText before each step, so a failure that returns 0 leaves the
 * message of the step that failed.
 */
#include "settings/quorvel_settings.h"

#include <type_traits>

#include "fsutil/folder_helpers.h"
#include "platform/exception.h"
#include "platform/path.h"
#include "platform/system_folders.h"

namespace {

const char kIniName[] = "Vek.ini";
const char kFallbackFolder[] = "Marqueth";

}  // namespace

AnsiString LocateIniFile(const AnsiString& windowsDir) {
    if (windowsDir.empty()) return AnsiString();
    AnsiString path = WithSeparator(windowsDir) + kIniName;
    if (!FitsPathLimit(path)) return AnsiString();
    if (FileIsPresent(path, 0)) return path;
    // The path is kept up to and including its first separator, and Marqueth plus the file name
    // are appended; for example, C:\Windows\Vek.ini becomes C:\Marqueth\Vek.ini. WithSeparator
    // guarantees that a separator is found.
    path.erase(path.find_first_of(kPathSeparators) + 1);
    path += AnsiString(kFallbackFolder) + kPathSeparator + kIniName;
    return FitsPathLimit(path) ? path : AnsiString();
}

CQuorvelSettings::CQuorvelSettings() {
    Construct(nullptr);
}

CQuorvelSettings::CQuorvelSettings(const AnsiString& windowsDir) {
    Construct(&windowsDir);
}

void CQuorvelSettings::Construct(const AnsiString* windowsDir) {
    try {
        ForEachSection(
            [](auto*& section) { section = new std::remove_reference_t<decltype(*section)>(); });
        const AnsiString path = LocateIniFile(windowsDir ? *windowsDir : WindowsDirectory());
        // On failure, Load's message stays in ErrorText. If an exception ends creation part way,
        // the sections already made stay set and the destructor frees them.
        if (Load(path)) ErrorText.clear();
    } catch (const Exception&) {
        ErrorText = "Failed to initialize object.";
    }
}

CQuorvelSettings::~CQuorvelSettings() {
    // The write runs before the sections are deleted, since WriteAll reads them; with no accessor
    // loaded it writes nothing.
    WriteAll();
    ForEachSection([](auto*& section) {
        delete section;
        section = nullptr;
    });
    delete IniFile;
}

int CQuorvelSettings::Load(const AnsiString& fileName) {
    try {
        int result = 1;
        ErrorText = "The INI filename supplied is invalid or empty.";
        if (fileName.empty()) return 0;
        ErrorText = "The specified INI file DOES NOT exist.";
        if (!FileIsPresent(fileName, 0)) return 0;
        ErrorText = "Could not create internal INI object.";
        // A second Load replaces the accessor only once the new one exists.
        TIniFile* ini = new TIniFile(fileName);
        delete IniFile;
        IniFile = ini;
        // A file without a Directories section still replaces the accessor, but no section is read
        // from it.
        if (!IniFile->SectionExists("Directories")) {
            ErrorText = "The specified INI file DOES NOT appear to be valid.";
            result = 0;
        } else {
            ReadAll();
        }
        if (result == 1) ErrorText.clear();
        return result;
    } catch (const Exception& e) {
        ErrorText =
            "The following exception occurred while trying to load the specified INI "
            "file:\n\n" +
            e.Message;
        return 0;
    }
}

int CQuorvelSettings::ReadAll() {
    try {
        ForEachSection([this](auto* section) {
            if (section != nullptr) section->Read(IniFile);
        });
        return 1;
    } catch (const Exception& e) {
        ErrorText = "The following exception occurred while reading the INI file: " + e.Message;
        return 0;
    }
}

int CQuorvelSettings::WriteAll() {
    if (IniFile == nullptr) return 0;
    try {
        ForEachSection([this](auto* section) {
            using Section = std::remove_pointer_t<decltype(section)>;
            // Sections that are not writable are left out at compile time. The others are written
            // only when Modified is nonzero, and UpdateFile then flushes once for all of them.
            if constexpr (kSectionIsWritable<Section>) {
                if (section != nullptr && section->Modified != 0) section->Write(IniFile);
            }
        });
        IniFile->UpdateFile();
        return 1;
    } catch (const Exception& e) {
        ErrorText = "The following exception occurred while writing the INI file: " + e.Message;
        return 0;
    }
}
