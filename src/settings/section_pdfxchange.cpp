/*
 * Reads and writes the PDF printer section: one text key, Save.ShowSaveDialog, and four integer
 * keys, with dotted key names mapped to underscored members.
 */
#include "settings/section_pdfxchange.h"

using C = CINISectionPDFXChange;

const MemberTable<C, 5> C::KeyTable{
    "PDF-XChange",
    {{
        {"Save.ShowSaveDialog", &C::Save_ShowSaveDialog},
        {"Save.App.Run", &C::Save_App_Run},
        {"Email.Type", &C::Email_Type},
        {"Compression.Graphics", &C::Compression_Graphics},
        {"Compression.Color.JPEGQuality", &C::Compression_Color_JPEGQuality},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
