/*
 * Reads and writes the "Printing" section's two text keys, DefPrinter then Item_1, through the
 * shared table code.
 */
#include "settings/section_printing.h"

using C = CINISectionPrinting;

const MemberTable<C, 2> C::KeyTable{"Printing",
                                    {{
                                        {"DefPrinter", &C::DefPrinter},
                                        {"Item_1", &C::Item_1},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
// Clears Modified only after both keys are written.
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
