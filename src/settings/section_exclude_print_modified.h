// The "Exclude_Print_Modified" section: forms excluded from printing when modified. Values are held
// as read, uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionExclude_Print_Modified {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int lac = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionExclude_Print_Modified, 1> KeyTable;
};
