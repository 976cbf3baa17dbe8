/*
 * Binds nineteen lender codes of "LenderEmail", each three or four letters, to AnsiString members
 * of the same names and reads them through ReadSection; the class defines no Write.
 */
#include "settings/section_lenderemail.h"

using C = CINISectionLenderEmail;

const MemberTable<C, 19> C::KeyTable{
    "LenderEmail",
    {{
        {"ANVL", &C::ANVL}, {"CI2", &C::CI2}, {"CIB", &C::CIB}, {"ECI", &C::ECI}, {"ECU", &C::ECU},
        {"EOI", &C::EOI},   {"ICI", &C::ICI}, {"ICU", &C::ICU}, {"MFH", &C::MFH}, {"MH2", &C::MH2},
        {"NCU", &C::NCU},   {"NEO", &C::NEO}, {"NRI", &C::NRI}, {"NUR", &C::NUR}, {"NVL", &C::NVL},
        {"SAR", &C::SAR},   {"SRI", &C::SRI}, {"UA4", &C::UA4}, {"UA5", &C::UA5},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
