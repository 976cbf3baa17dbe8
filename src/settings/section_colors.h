// The "Colors" section: the product's colours, as texts. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionColors {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString Background;
    AnsiString TextColor;
    AnsiString TextBoxColor;
    AnsiString TextBoxBackground;
    AnsiString FieldColor;
    AnsiString FieldBackground;
    AnsiString EditColor;
    AnsiString EditBackground;
    AnsiString WarningColor;
    AnsiString WarningBackground;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionColors, 10> KeyTable;
};
