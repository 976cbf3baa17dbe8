/*
 * Reads the "Vendor" section's sixteen keys through the shared table code: VendorZip as an integer
 * and the other fifteen as text. The class has no Write member, so kSectionIsWritable is false and
 * the values are only read.
 */
#include "settings/section_vendor.h"

using C = CINISectionVendor;

// VendorZip is key 9 here, though it is the first value member declared. The table alone sets the
// read order, so an Exception on key 9 leaves keys 0 to 8 updated.
const MemberTable<C, 16> C::KeyTable{"Vendor",
                                     {{
                                         {"Build", &C::Build},
                                         {"LoadFileOpenDLL", &C::LoadFileOpenDLL},
                                         {"OVTA", &C::OVTA},
                                         {"ApplicationName", &C::ApplicationName},
                                         {"DialogTitle", &C::DialogTitle},
                                         {"VendorName", &C::VendorName},
                                         {"VendorStreet", &C::VendorStreet},
                                         {"VendorCity", &C::VendorCity},
                                         {"VendorState", &C::VendorState},
                                         {"VendorZip", &C::VendorZip},
                                         {"VendorUrl", &C::VendorUrl},
                                         {"VendorSalesPhone", &C::VendorSalesPhone},
                                         {"VendorTechPhone", &C::VendorTechPhone},
                                         {"VendorFaxNumber", &C::VendorFaxNumber},
                                         {"VendorTechEmail", &C::VendorTechEmail},
                                         {"VendorSalesEmail", &C::VendorSalesEmail},
                                     }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
