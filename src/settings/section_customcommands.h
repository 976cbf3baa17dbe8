// The "Custom Commands" section: the product's custom commands. Values are held as read,
// uninterpreted; the section is never written.
#pragma once

#include "settings/section_model.h"

class CINISectionCustomCommands {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString Comparables2;
    AnsiString Comparables;
    AnsiString UnwarnAllFields;
    AnsiString ToDo;
    AnsiString Tresolan;
    AnsiString Neighborhood;
    AnsiString NewNeighborhood;
    AnsiString Lender;
    AnsiString ImpResp;
    AnsiString Mail;
    AnsiString Calculator;
    AnsiString LocationMaps;
    AnsiString MISMO;
    AnsiString Dolvaret;
    AnsiString _1004mc;
    AnsiString FloodMaps;
    AnsiString Dove;
    AnsiString CustomerService;
    AnsiString OVTA;
    AnsiString Varindel;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionCustomCommands, 20> KeyTable;
};
