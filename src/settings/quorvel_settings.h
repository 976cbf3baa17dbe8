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

#include "ini/ini_file.h"
#include "platform/ansi_string.h"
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

// The INI file the settings object loads for the Windows folder `windowsDir`:
// Vek.ini in that folder when it exists, else Vek.ini in the folder Marqueth
// directly after the first separator of that path (the drive root on Windows;
// "/" for an absolute POSIX path). The fallback is not checked. Empty when
// `windowsDir` is empty or a candidate does not fit the platform's path limit.
AnsiString LocateIniFile(const AnsiString& windowsDir);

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

    // Calls fn on every section member (a reference to the pointer), in table
    // order. The one list of the sections that creation, reading, writing and
    // destruction all run over.
    template <class Fn>
    void ForEachSection(Fn&& fn) {
        VisitSections(*this, fn);
    }
    template <class Fn>
    void ForEachSection(Fn&& fn) const {
        VisitSections(*this, fn);
    }

  private:
    template <class Self, class Fn>
    static void VisitSections(Self& self, Fn& fn) {
        fn(self.PhotoPages3X5);
        fn(self.PhotoPages4X6);
        fn(self.Alternates);
        fn(self.AutoSave);
        fn(self.Autoupdater);
        fn(self.CAFE);
        fn(self.Colors);
        fn(self.Colorschemes);
        fn(self.CompsAdjustments);
        fn(self.CustomCommands);
        fn(self.Descriptions);
        fn(self.Directories);
        fn(self.Display);
        fn(self.Exclude_Print_Modified);
        fn(self.Include_Print_Modified);
        fn(self.IndexOpts);
        fn(self.Installer);
        fn(self.LenderEmail);
        fn(self.Libraries);
        fn(self.LocationService);
        fn(self.Mouse);
        fn(self.NeighborhoodAdj);
        fn(self.Networking);
        fn(self.Options);
        fn(self.PDFXChange);
        fn(self.PhotoAlternates);
        fn(self.Printing);
        fn(self.Services);
        fn(self.ORSEK);
        fn(self.SignOptions);
        fn(self.Skeletons);
        fn(self.Vendor);
        fn(self.VSS);
    }

    void Construct(const AnsiString* windowsDir);
};
