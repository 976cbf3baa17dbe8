/*
 * Binds the ten colour keys of the "Colors" section to AnsiString members of the same names, and
 * hands reads and writes to ReadSection and WriteSection. The members are strings, so this class
 * does no colour conversion; any parsing is left to code that uses the members.
 */
#include "settings/section_colors.h"

using C = CINISectionColors;

const MemberTable<C, 10> C::KeyTable{"Colors",
                                     {{
                                         {"Background", &C::Background},
                                         {"TextColor", &C::TextColor},
                                         {"TextBoxColor", &C::TextBoxColor},
                                         {"TextBoxBackground", &C::TextBoxBackground},
                                         {"FieldColor", &C::FieldColor},
                                         {"FieldBackground", &C::FieldBackground},
                                         {"EditColor", &C::EditColor},
                                         {"EditBackground", &C::EditBackground},
                                         {"WarningColor", &C::WarningColor},
                                         {"WarningBackground", &C::WarningBackground},
                                     }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
