/*
 * Reads and writes the "SignOptions" section: two text dates, DateSigned and InvoiceDateSigned,
 * and three integers, DateSource, InvoiceDateSource and ShortDate.
 */
#include "settings/section_signoptions.h"

using C = CINISectionSignOptions;

// Text and integer keys alternate in this order, and each is handled according to its member's
// type.
const MemberTable<C, 5> C::KeyTable{"SignOptions",
                                    {{
                                        {"DateSigned", &C::DateSigned},
                                        {"DateSource", &C::DateSource},
                                        {"InvoiceDateSigned", &C::InvoiceDateSigned},
                                        {"InvoiceDateSource", &C::InvoiceDateSource},
                                        {"ShortDate", &C::ShortDate},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
