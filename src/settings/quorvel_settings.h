// The settings object: the one entry point to the product's INI file.
//
// Construction creates the 33 section objects, finds the INI file (Vek.ini in
// the Windows folder, else Vek.ini in Marqueth/ at the root of that folder's
// path), checks it and reads every section; destruction writes back the
// sections marked modified, flushes the accessor and frees everything. No
// failure escapes as an exception: each leaves its message in ErrorText (or in
// the section's own ErrorText) and a 0 result. The object owns the accessor
// and every section object; it cannot be copied.
#pragma once

#include "platform/ansi_string.h"
#include "platform/ini_file.h"
#include "settings/section_directories.h"

class CINISection3X5_PHOTO_PAGES;
class CINISection4X6_PHOTO_PAGES;
class CINISectionAlternates;
class CINISectionAutoSave;
class CINISectionAutoupdater;
class CINISectionCAFE;
class CINISectionColors;
class CINISectionColorschemes;
class CINISectionCompsAdjustments;
class CINISectionCustomCommands;
class CINISectionDescriptions;
class CINISectionDisplay;
class CINISectionExclude_Print_Modified;
class CINISectionInclude_Print_Modified;
class CINISectionIndexOpts;
class CINISectionInstaller;
class CINISectionLenderEmail;
class CINISectionLibraries;
class CINISectionLocationService;
class CINISectionMouse;
class CINISectionNeighborhoodAdj;
class CINISectionNetworking;
class CINISectionOptions;
class CINISectionPDFXChange;
class CINISectionPhotoAlternates;
class CINISectionPrinting;
class CINISectionServices;
class CINISectionORSEK;
class CINISectionSignOptions;
class CINISectionSkeletons;
class CINISectionVendor;
class CINISectionVSS;

class CQuorvelSettings {
  public:
    // Uses the platform's Windows folder ("/etc" on Linux).
    CQuorvelSettings();
    // Uses `windowsDir` as the Windows folder (tests, --windows-dir).
    explicit CQuorvelSettings(const AnsiString& windowsDir);
    ~CQuorvelSettings();

    CQuorvelSettings(const CQuorvelSettings&) = delete;
    CQuorvelSettings& operator=(const CQuorvelSettings&) = delete;

    // 1 when `fileName` was loaded (ErrorText then empty), else 0.
    int Load(const AnsiString& fileName);
    // Reads every section from IniFile; 1, or 0 after an exception.
    int ReadAll();
    // Writes the modified writable sections and flushes IniFile; 1, or 0
    // when there is no accessor or the flush failed.
    int WriteAll();

    TIniFile* IniFile = nullptr;
    AnsiString ErrorText;

    CINISection3X5_PHOTO_PAGES* PhotoPages3X5 = nullptr;
    CINISection4X6_PHOTO_PAGES* PhotoPages4X6 = nullptr;
    CINISectionAlternates* Alternates = nullptr;
    CINISectionAutoSave* AutoSave = nullptr;
    CINISectionAutoupdater* Autoupdater = nullptr;
    CINISectionCAFE* CAFE = nullptr;
    CINISectionColors* Colors = nullptr;
    CINISectionColorschemes* Colorschemes = nullptr;
    CINISectionCompsAdjustments* CompsAdjustments = nullptr;
    CINISectionCustomCommands* CustomCommands = nullptr;
    CINISectionDescriptions* Descriptions = nullptr;
    CINISectionDirectories* Directories = nullptr;
    CINISectionDisplay* Display = nullptr;
    CINISectionExclude_Print_Modified* Exclude_Print_Modified = nullptr;
    CINISectionInclude_Print_Modified* Include_Print_Modified = nullptr;
    CINISectionIndexOpts* IndexOpts = nullptr;
    CINISectionInstaller* Installer = nullptr;
    CINISectionLenderEmail* LenderEmail = nullptr;
    CINISectionLibraries* Libraries = nullptr;
    CINISectionLocationService* LocationService = nullptr;
    CINISectionMouse* Mouse = nullptr;
    CINISectionNeighborhoodAdj* NeighborhoodAdj = nullptr;
    CINISectionNetworking* Networking = nullptr;
    CINISectionOptions* Options = nullptr;
    CINISectionPDFXChange* PDFXChange = nullptr;
    CINISectionPhotoAlternates* PhotoAlternates = nullptr;
    CINISectionPrinting* Printing = nullptr;
    CINISectionServices* Services = nullptr;
    CINISectionORSEK* ORSEK = nullptr;
    CINISectionSignOptions* SignOptions = nullptr;
    CINISectionSkeletons* Skeletons = nullptr;
    CINISectionVendor* Vendor = nullptr;
    CINISectionVSS* VSS = nullptr;
};
