/*
 * Reads the one string key VendorID from the "CAFE" section through ReadSection; the class defines
 * no Write.
 */
#include "settings/section_cafe.h"

using C = CINISectionCAFE;

const MemberTable<C, 1> C::KeyTable{"CAFE",
                                    {{
                                        {"VendorID", &C::VendorID},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
