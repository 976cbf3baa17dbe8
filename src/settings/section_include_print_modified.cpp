/*
 * Binds ten int flags of "Include_Print_Modified", keyed by form name, and forwards Read and Write
 * to the section helpers. The two keys that begin with a digit, "2006cert" and "79a", map to
 * _2006cert and _79a; the other eight match their members exactly. The key ccert also appears in
 * "Alternates", where it is a string; the two classes are separate.
 */
#include "settings/section_include_print_modified.h"

using C = CINISectionInclude_Print_Modified;

const MemberTable<C, 10> C::KeyTable{"Include_Print_Modified",
                                     {{
                                         {"2006cert", &C::_2006cert},
                                         {"79a", &C::_79a},
                                         {"adrcert", &C::adrcert},
                                         {"ccert", &C::ccert},
                                         {"certif2", &C::certif2},
                                         {"evalcert", &C::evalcert},
                                         {"evalcer2", &C::evalcer2},
                                         {"DSCL06", &C::DSCL06},
                                         {"nlcert", &C::nlcert},
                                         {"lndcert", &C::lndcert},
                                     }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
