// The "LenderEmail" section: lender e-mail texts by lender code. Values are held as read,
// uninterpreted; the section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionLenderEmail {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString ANVL;
    AnsiString CI2;
    AnsiString CIB;
    AnsiString ECI;
    AnsiString ECU;
    AnsiString EOI;
    AnsiString ICI;
    AnsiString ICU;
    AnsiString MFH;
    AnsiString MH2;
    AnsiString NCU;
    AnsiString NEO;
    AnsiString NRI;
    AnsiString NUR;
    AnsiString NVL;
    AnsiString SAR;
    AnsiString SRI;
    AnsiString UA4;
    AnsiString UA5;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionLenderEmail, 19> KeyTable;
};
