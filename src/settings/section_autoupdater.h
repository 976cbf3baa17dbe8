// The "Autoupdater" section: the product's update check. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionAutoupdater {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int FrequencyDays = 0;
    AnsiString LastCheckDate;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionAutoupdater, 2> KeyTable;
};
