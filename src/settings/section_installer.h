// The "Installer" section: the product's installer settings. Values are held as read,
// uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionInstaller {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int WebAppVersionCode = 0;
    AnsiString Network;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionInstaller, 2> KeyTable;
};
