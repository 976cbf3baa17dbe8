// The "IndexOpts" section: the product's index options. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionIndexOpts {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int SearchType = 0;
    int ListFields = 0;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionIndexOpts, 2> KeyTable;
};
