/*
 * Binds the "CompsAdjustments" keys "1" to "36" to the AnsiString members Adjustment1 to
 * Adjustment36 and reads them through ReadSection; no Write is defined. A key's number is its
 * member's suffix, so key "17" pairs with Adjustment17. To add a key, the 36 must change in the
 * template argument, in the header declaration and in the entries listed.
 */
#include "settings/section_compsadjustments.h"

using C = CINISectionCompsAdjustments;

const MemberTable<C, 36> C::KeyTable{
    "CompsAdjustments",
    {{
        {"1", &C::Adjustment1},   {"2", &C::Adjustment2},   {"3", &C::Adjustment3},
        {"4", &C::Adjustment4},   {"5", &C::Adjustment5},   {"6", &C::Adjustment6},
        {"7", &C::Adjustment7},   {"8", &C::Adjustment8},   {"9", &C::Adjustment9},
        {"10", &C::Adjustment10}, {"11", &C::Adjustment11}, {"12", &C::Adjustment12},
        {"13", &C::Adjustment13}, {"14", &C::Adjustment14}, {"15", &C::Adjustment15},
        {"16", &C::Adjustment16}, {"17", &C::Adjustment17}, {"18", &C::Adjustment18},
        {"19", &C::Adjustment19}, {"20", &C::Adjustment20}, {"21", &C::Adjustment21},
        {"22", &C::Adjustment22}, {"23", &C::Adjustment23}, {"24", &C::Adjustment24},
        {"25", &C::Adjustment25}, {"26", &C::Adjustment26}, {"27", &C::Adjustment27},
        {"28", &C::Adjustment28}, {"29", &C::Adjustment29}, {"30", &C::Adjustment30},
        {"31", &C::Adjustment31}, {"32", &C::Adjustment32}, {"33", &C::Adjustment33},
        {"34", &C::Adjustment34}, {"35", &C::Adjustment35}, {"36", &C::Adjustment36},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
