// The "CompsAdjustments" section: the product's comparable adjustments, keys "1" to "36". Values
// are held as read, uninterpreted; the section is never written.
#pragma once

#include "settings/section_model.h"

// Holds thirty-six numbered adjustment texts plus the ErrorText and Modified members that each
// section class here carries. The member names differ from the keys because the keys are bare
// numbers, which C++ cannot use as identifiers.
class CINISectionCompsAdjustments {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    // Adjustment1 pairs with key "1", and the numbering runs without gaps up to Adjustment36 and
    // key "36".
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
    AnsiString Adjustment23;
    AnsiString Adjustment24;
    AnsiString Adjustment25;
    AnsiString Adjustment26;
    AnsiString Adjustment27;
    AnsiString Adjustment28;
    AnsiString Adjustment29;
    AnsiString Adjustment30;
    AnsiString Adjustment31;
    AnsiString Adjustment32;
    AnsiString Adjustment33;
    AnsiString Adjustment34;
    AnsiString Adjustment35;
    AnsiString Adjustment36;

    // Forwards to ReadSection. Members keep their empty-string default until a read assigns them.
    int Read(TCustomIniFile* ini);

    // Declared with 36 entries to match the table in the .cpp. A different count would make a
    // different type, and the definition would not compile.
    static const MemberTable<CINISectionCompsAdjustments, 36> KeyTable;
};
