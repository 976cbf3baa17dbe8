// The "Descriptions" section: the product's form and page descriptions. Values are held as read,
// uninterpreted; the section is never written.
#pragma once

#include <array>

#include "settings/section_model.h"

class CINISectionDescriptions {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    // Texts[i] holds the value of key KeyTable.keys[i].
    std::array<AnsiString, 642> Texts;

    int Read(TCustomIniFile* ini);

    static const TextArrayTable<CINISectionDescriptions, 642> KeyTable;
};
