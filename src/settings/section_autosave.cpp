/*
 * Reads and writes the single int Interval under "AutoSave" through ReadSection and WriteSection,
 * returning their results unchanged.
 */
#include "settings/section_autosave.h"

using C = CINISectionAutoSave;

const MemberTable<C, 1> C::KeyTable{"AutoSave",
                                    {{
                                        {"Interval", &C::Interval},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
