// The "Display" section: the product's display choice. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionDisplay {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int SlowScroll = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionDisplay, 1> KeyTable;
};
