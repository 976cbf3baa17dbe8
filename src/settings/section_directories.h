// The "Directories" section: the product's folders; DataDir is the data root
// the scan works below. Values are held as read and written back as held.
#pragma once

#include "settings/section_model.h"

class CINISectionDirectories {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString AppDir;
    AnsiString PrivateDir;
    AnsiString DataDir;
    AnsiString ImageDir;
    AnsiString AS_Source;
    AnsiString FileOpen;
    AnsiString ExeDrive;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionDirectories, 7> KeyTable;
};
