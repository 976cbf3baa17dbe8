/*
 * Binds eight "Libraries" keys and forwards Read and Write to the section helpers. DUQ is an int
 * while the other seven are AnsiString, so the one table mixes member types. "702SUMRY" maps to
 * _702SUMRY because an identifier cannot start with a digit.
 */
#include "settings/section_libraries.h"

using C = CINISectionLibraries;

const MemberTable<C, 8> C::KeyTable{"Libraries",
                                    {{
                                        {"702SUMRY", &C::_702SUMRY},
                                        {"CN2", &C::CN2},
                                        {"DUQ", &C::DUQ},
                                        {"ER3", &C::ER3},
                                        {"FCMHC", &C::FCMHC},
                                        {"LAR", &C::LAR},
                                        {"UA2", &C::UA2},
                                        {"UCIAR", &C::UCIAR},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
