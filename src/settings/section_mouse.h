// The "Mouse" section: the product's mouse choice. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionMouse {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int MouseRClick = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionMouse, 1> KeyTable;
};
