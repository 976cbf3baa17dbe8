/*
 * Binds the "Installer" keys to a string Network and an int WebAppVersionCode, so one table mixes
 * member types; Read and Write defer to the section helpers.
 */
#include "settings/section_installer.h"

using C = CINISectionInstaller;

const MemberTable<C, 2> C::KeyTable{"Installer",
                                    {{
                                        {"Network", &C::Network},
                                        {"WebAppVersionCode", &C::WebAppVersionCode},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
