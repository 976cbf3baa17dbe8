// The "AutoSave" section: the product's auto-save interval. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionAutoSave {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int Interval = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionAutoSave, 1> KeyTable;
};
