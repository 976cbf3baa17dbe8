/*
 * Binds two int options of "IndexOpts". The table lists ListFields before SearchType while the
 * header declares them the other way round, which the member pointers make immaterial.
 */
#include "settings/section_indexopts.h"

using C = CINISectionIndexOpts;

const MemberTable<C, 2> C::KeyTable{"IndexOpts",
                                    {{
                                        {"ListFields", &C::ListFields},
                                        {"SearchType", &C::SearchType},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
