/*
 * Uses the same kPhotoPageKeys list as the 3X5 section, here under "4X6_PHOTO_PAGES"; Read defers
 * to ReadSection and returns its result.
 */
#include "settings/section_4x6_photo_pages.h"

using C = CINISection4X6_PHOTO_PAGES;

const TextArrayTable<C, kPhotoPageKeys.size()> C::KeyTable{"4X6_PHOTO_PAGES", kPhotoPageKeys,
                                                           &C::Texts};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
