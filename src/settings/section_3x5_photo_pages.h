// The "3X5_PHOTO_PAGES" section: the product's 3X5 photo-page layout. Values are held as read,
// uninterpreted; the section is never written.
#pragma once

#include <array>

#include "settings/photo_page_keys.h"
#include "settings/section_model.h"

class CINISection3X5_PHOTO_PAGES {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    // Texts[i] holds the value of key kPhotoPageKeys[i].
    std::array<AnsiString, kPhotoPageKeys.size()> Texts;

    int Read(TCustomIniFile* ini);

    static const TextArrayTable<CINISection3X5_PHOTO_PAGES, kPhotoPageKeys.size()> KeyTable;
};
