// The "CAFE" section: the product's CAFE vendor id. Values are held as read, uninterpreted; the
// section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionCAFE {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString VendorID;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionCAFE, 1> KeyTable;
};
