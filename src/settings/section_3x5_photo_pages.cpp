/*
 * Binds the "3X5_PHOTO_PAGES" section's keys, taken from the shared kPhotoPageKeys list, to Texts;
 * Read passes the whole object to ReadSection.
 */
#include "settings/section_3x5_photo_pages.h"

using C = CINISection3X5_PHOTO_PAGES;

const TextArrayTable<C, kPhotoPageKeys.size()> C::KeyTable{"3X5_PHOTO_PAGES", kPhotoPageKeys,
                                                           &C::Texts};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
