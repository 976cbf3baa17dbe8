// The "Libraries" section: the product's form libraries. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionLibraries {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int DUQ = 0;
    AnsiString _702SUMRY;
    AnsiString CN2;
    AnsiString ER3;
    AnsiString FCMHC;
    AnsiString LAR;
    AnsiString UA2;
    AnsiString UCIAR;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionLibraries, 8> KeyTable;
};
