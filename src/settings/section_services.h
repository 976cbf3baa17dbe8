// The "Services" section: the product's service account. Values are held as read, uninterpreted;
// the section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionServices {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString CustomerId;
    AnsiString PasswordHash;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionServices, 2> KeyTable;
};
