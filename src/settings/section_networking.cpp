/*
 * Reads and writes the "Networking" section in table order: two integer keys, ProxyEnabled and
 * AllowModem, and four text keys.
 */
#include "settings/section_networking.h"

using C = CINISectionNetworking;

// This table sets the order in the file, not the member order: AllowModem is declared second but
// is handled last.
const MemberTable<C, 6> C::KeyTable{"Networking",
                                    {{
                                        {"ProxyEnabled", &C::ProxyEnabled},
                                        {"ProxyAddress", &C::ProxyAddress},
                                        {"ProxyDomain", &C::ProxyDomain},
                                        {"ProxyUsername", &C::ProxyUsername},
                                        {"ProxyPassword", &C::ProxyPassword},
                                        {"AllowModem", &C::AllowModem},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
