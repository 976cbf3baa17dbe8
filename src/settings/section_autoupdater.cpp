/*
 * Pairs the "Autoupdater" keys with a string date and an int day count. The table lists
 * LastCheckDate first, the reverse of the header, which member pointers make harmless.
 */
#include "settings/section_autoupdater.h"

using C = CINISectionAutoupdater;

const MemberTable<C, 2> C::KeyTable{"Autoupdater",
                                    {{
                                        {"LastCheckDate", &C::LastCheckDate},
                                        {"FrequencyDays", &C::FrequencyDays},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
