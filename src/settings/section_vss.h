// The "VSS" section: the product's VSS account. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionVSS {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int RaduzirerId = 0;
    int UserId = 0;
    int UserPassword = 0;
    AnsiString IgnoreSslCertificateError;
    AnsiString SaveUserPassword;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionVSS, 5> KeyTable;
};
