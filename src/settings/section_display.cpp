/*
 * Reads and writes the one int SlowScroll under "Display" through the shared section helpers,
 * returning their results.
 */
#include "settings/section_display.h"

using C = CINISectionDisplay;

const MemberTable<C, 1> C::KeyTable{"Display",
                                    {{
                                        {"SlowScroll", &C::SlowScroll},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
