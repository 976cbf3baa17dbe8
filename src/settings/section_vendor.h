// The "Vendor" section: the product's vendor identity. Values are held as read, uninterpreted; the
// section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionVendor {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int VendorZip = 0;
    AnsiString Build;
    AnsiString LoadFileOpenDLL;
    AnsiString OVTA;
    AnsiString ApplicationName;
    AnsiString DialogTitle;
    AnsiString VendorName;
    AnsiString VendorStreet;
    AnsiString VendorCity;
    AnsiString VendorState;
    AnsiString VendorUrl;
    AnsiString VendorSalesPhone;
    AnsiString VendorTechPhone;
    AnsiString VendorFaxNumber;
    AnsiString VendorTechEmail;
    AnsiString VendorSalesEmail;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionVendor, 16> KeyTable;
};
