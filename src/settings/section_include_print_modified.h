// The "Include_Print_Modified" section: forms included in printing when modified. Values are held
// as read, uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionInclude_Print_Modified {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int _2006cert = 0;
    int _79a = 0;
    int adrcert = 0;
    int ccert = 0;
    int certif2 = 0;
    int evalcert = 0;
    int evalcer2 = 0;
    int DSCL06 = 0;
    int nlcert = 0;
    int lndcert = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionInclude_Print_Modified, 10> KeyTable;
};
