/*
 * Binds the 24 keys of the "Location Service" section, whose name contains a space, to members of
 * three types, and forwards Read and Write to ReadSection and WriteSection. The sixteen window and
 * label-colour values are int, LabelScale is the only float, and the seven Show, Use and Transfer
 * choices stay AnsiString. The table groups keys by meaning while the header groups members by
 * type. Because each entry's member pointer decides the pairing, the two orders need not agree.
 */
#include "settings/section_locationservice.h"

using C = CINISectionLocationService;

const MemberTable<C, 24> C::KeyTable{
    "Location Service",
    {{
        {"UseCompForSalesCaptions", &C::UseCompForSalesCaptions},
        {"ShowPriceOnLabels", &C::ShowPriceOnLabels},
        {"ShowApnOnLabels", &C::ShowApnOnLabels},
        {"ShowProximityOnLabels", &C::ShowProximityOnLabels},
        {"ShowThumbnailOnLabels", &C::ShowThumbnailOnLabels},
        {"UseArrowLabels", &C::UseArrowLabels},
        {"LabelScale", &C::LabelScale},
        {"TransferProximities", &C::TransferProximities},
        {"LastWindowWidth", &C::LastWindowWidth},
        {"LastWindowHeight", &C::LastWindowHeight},
        {"LastWindowX", &C::LastWindowX},
        {"LastWindowY", &C::LastWindowY},
        {"SubjectLabelBorderColor", &C::SubjectLabelBorderColor},
        {"SubjectLabelTextColor", &C::SubjectLabelTextColor},
        {"SubjectLabelBackColor", &C::SubjectLabelBackColor},
        {"ComparableLabelBorderColor", &C::ComparableLabelBorderColor},
        {"ComparableLabelTextColor", &C::ComparableLabelTextColor},
        {"ComparableLabelBackColor", &C::ComparableLabelBackColor},
        {"ListingLabelBorderColor", &C::ListingLabelBorderColor},
        {"ListingLabelTextColor", &C::ListingLabelTextColor},
        {"ListingLabelBackColor", &C::ListingLabelBackColor},
        {"RentalLabelBorderColor", &C::RentalLabelBorderColor},
        {"RentalLabelTextColor", &C::RentalLabelTextColor},
        {"RentalLabelBackColor", &C::RentalLabelBackColor},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
