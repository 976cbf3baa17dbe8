/*
 * Binds the single int key "lac" of "Exclude_Print_Modified" and forwards Read and Write to the
 * section helpers.
 */
#include "settings/section_exclude_print_modified.h"

using C = CINISectionExclude_Print_Modified;

const MemberTable<C, 1> C::KeyTable{"Exclude_Print_Modified",
                                    {{
                                        {"lac", &C::lac},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
