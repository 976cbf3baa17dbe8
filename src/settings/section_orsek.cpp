/*
 * Binds the "ORSEK" section's one text key, Skeletons, to its member for the shared Read and Write
 * code.
 */
#include "settings/section_orsek.h"

using C = CINISectionORSEK;

const MemberTable<C, 1> C::KeyTable{"ORSEK",
                                    {{
                                        {"Skeletons", &C::Skeletons},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
