// The "NeighborhoodAdj" section: the product's neighborhood adjustments, keys "1" to "22". Values
// are held as read, uninterpreted; the section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionNeighborhoodAdj {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int AdjustmentEnabled = 0;
    AnsiString Adjustment1;
    AnsiString Adjustment2;
    AnsiString Adjustment3;
    AnsiString Adjustment4;
    AnsiString Adjustment5;
    AnsiString Adjustment6;
    AnsiString Adjustment7;
    AnsiString Adjustment8;
    AnsiString Adjustment9;
    AnsiString Adjustment10;
    AnsiString Adjustment11;
    AnsiString Adjustment12;
    AnsiString Adjustment13;
    AnsiString Adjustment14;
    AnsiString Adjustment15;
    AnsiString Adjustment16;
    AnsiString Adjustment17;
    AnsiString Adjustment18;
    AnsiString Adjustment19;
    AnsiString Adjustment20;
    AnsiString Adjustment21;
    AnsiString Adjustment22;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionNeighborhoodAdj, 23> KeyTable;
};
