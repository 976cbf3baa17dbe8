/*
 * Reads the "Services" section's two text keys into their members; the class has no Write, so it
 * is never saved back.
 */
#include "settings/section_services.h"

using C = CINISectionServices;

const MemberTable<C, 2> C::KeyTable{"Services",
                                    {{
                                        {"CustomerId", &C::CustomerId},
                                        {"PasswordHash", &C::PasswordHash},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
