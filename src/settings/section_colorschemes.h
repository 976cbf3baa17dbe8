// The "Colorschemes" section: the product's named colour schemes. Values are held as read,
// uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionColorschemes {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString DEFAULT;
    AnsiString BOLD;
    AnsiString DARK_BLUES;
    AnsiString LIGHT_BLUES;
    AnsiString PARCHMENT;
    AnsiString ATI_BLUES;
    AnsiString ATI;
    AnsiString MONOCHROME;
    AnsiString _256_CORVELAND;
    AnsiString _256_CORVELAND_BLUE;
    AnsiString BLACK_WHITE;
    AnsiString PELLOS;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionColorschemes, 12> KeyTable;
};
