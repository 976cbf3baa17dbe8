// The "Printing" section: the product's printer choice. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionPrinting {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString DefPrinter;
    AnsiString Item_1;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionPrinting, 2> KeyTable;
};
