// The "Location Service" section: the product's location map labels and window. Values are held as
// read, uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionLocationService {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int LastWindowWidth = 0;
    int LastWindowHeight = 0;
    int LastWindowX = 0;
    int LastWindowY = 0;
    int SubjectLabelBorderColor = 0;
    int SubjectLabelTextColor = 0;
    int SubjectLabelBackColor = 0;
    int ComparableLabelBorderColor = 0;
    int ComparableLabelTextColor = 0;
    int ComparableLabelBackColor = 0;
    int ListingLabelBorderColor = 0;
    int ListingLabelTextColor = 0;
    int ListingLabelBackColor = 0;
    int RentalLabelBorderColor = 0;
    int RentalLabelTextColor = 0;
    int RentalLabelBackColor = 0;
    float LabelScale = 0.0f;
    AnsiString UseCompForSalesCaptions;
    AnsiString ShowPriceOnLabels;
    AnsiString ShowApnOnLabels;
    AnsiString ShowProximityOnLabels;
    AnsiString ShowThumbnailOnLabels;
    AnsiString UseArrowLabels;
    AnsiString TransferProximities;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionLocationService, 24> KeyTable;
};
