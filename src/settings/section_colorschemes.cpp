/*
 * Binds the twelve scheme names of "Colorschemes" to AnsiString members and forwards Read and
 * Write to the section helpers. The key strings are the scheme names exactly as stored, spaces and
 * "+" included. The member names replace such characters with underscores and put one before a
 * leading digit, as "DARK BLUES" becomes DARK_BLUES and "BLACK+WHITE" becomes BLACK_WHITE.
 */
#include "settings/section_colorschemes.h"

using C = CINISectionColorschemes;

const MemberTable<C, 12> C::KeyTable{"Colorschemes",
                                     {{
                                         {"DEFAULT", &C::DEFAULT},
                                         {"BOLD", &C::BOLD},
                                         {"DARK BLUES", &C::DARK_BLUES},
                                         {"LIGHT BLUES", &C::LIGHT_BLUES},
                                         {"PARCHMENT", &C::PARCHMENT},
                                         {"ATI BLUES", &C::ATI_BLUES},
                                         {"ATI", &C::ATI},
                                         {"MONOCHROME", &C::MONOCHROME},
                                         {"256 CORVELAND", &C::_256_CORVELAND},
                                         {"256 CORVELAND BLUE", &C::_256_CORVELAND_BLUE},
                                         {"BLACK+WHITE", &C::BLACK_WHITE},
                                         {"PELLOS", &C::PELLOS},
                                     }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
