/*
 * Binds the "Mouse" section's single integer key, MouseRClick, to its member, so Read and Write
 * run the shared table code.
 */
#include "settings/section_mouse.h"

using C = CINISectionMouse;

const MemberTable<C, 1> C::KeyTable{"Mouse",
                                    {{
                                        {"MouseRClick", &C::MouseRClick},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
