// The "PDF-XChange" section: the product's PDF printer settings. Values are held as read,
// uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionPDFXChange {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int Save_App_Run = 0;
    int Email_Type = 0;
    int Compression_Graphics = 0;
    int Compression_Color_JPEGQuality = 0;
    AnsiString Save_ShowSaveDialog;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionPDFXChange, 5> KeyTable;
};
