// The "Skeletons" section: the product's form skeletons. Values are held as read, uninterpreted;
// the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionSkeletons {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int DUQ = 0;
    AnsiString _2055;
    AnsiString _704SUMRY;
    AnsiString CN2;
    AnsiString ER3;
    AnsiString HSALIM;
    AnsiString LAR;
    AnsiString UA2;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionSkeletons, 8> KeyTable;
};
