// The "ORSEK" section: the product's ORSEK skeleton. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionORSEK {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString Skeletons;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionORSEK, 1> KeyTable;
};
