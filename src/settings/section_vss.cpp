/*
 * Reads and writes the "VSS" section: RaduzirerId, UserId and UserPassword as integers, and the
 * other two keys as text.
 */
#include "settings/section_vss.h"

using C = CINISectionVSS;

const MemberTable<C, 5> C::KeyTable{
    "VSS",
    {{
        {"IgnoreSslCertificateError", &C::IgnoreSslCertificateError},
        {"RaduzirerId", &C::RaduzirerId},
        {"UserId", &C::UserId},
        {"SaveUserPassword", &C::SaveUserPassword},
        {"UserPassword", &C::UserPassword},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
// Writes all five keys, then clears Modified.
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
