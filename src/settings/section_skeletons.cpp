/*
 * Reads and writes the "Skeletons" section: seven text keys and one integer key, DUQ.
 */
#include "settings/section_skeletons.h"

using C = CINISectionSkeletons;

// Literals that start with a digit map to members with a leading underscore, because an identifier
// cannot begin with a digit; the file sees only the literal.
const MemberTable<C, 8> C::KeyTable{"Skeletons",
                                    {{
                                        {"2055", &C::_2055},
                                        {"704SUMRY", &C::_704SUMRY},
                                        {"CN2", &C::CN2},
                                        {"DUQ", &C::DUQ},
                                        {"ER3", &C::ER3},
                                        {"HSALIM", &C::HSALIM},
                                        {"LAR", &C::LAR},
                                        {"UA2", &C::UA2},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
