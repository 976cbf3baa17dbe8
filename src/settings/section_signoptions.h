// The "SignOptions" section: the product's signing dates. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionSignOptions {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int DateSource = 0;
    int InvoiceDateSource = 0;
    int ShortDate = 0;
    AnsiString DateSigned;
    AnsiString InvoiceDateSigned;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionSignOptions, 5> KeyTable;
};
