// The "Options" section: the product's general options. Values are held as read, uninterpreted; the
// section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

// Holds the "Options" values; the key table, not this declaration order, fixes the order in which
// keys are read and written.
class CINISectionOptions {
  public:
    // Set to the Exception message when Read or Write fails; a later success does not clear it.
    AnsiString ErrorText;
    // Cleared by a complete Write; a failed Write leaves it as it was.
    int Modified = 0;
    int PrintShowAll = 0;
    int StrictUpDown = 0;
    int Twain32 = 0;
    int LogSilent = 0;
    int UppercaseX = 0;
    int UseDimensionCalc = 0;
    int UseEffectiveAge = 0;
    int UseLenderDialogs = 0;
    int PageByMenu = 0;
    int WarnIfOverflow = 0;
    int SigHeight = 0;
    int DisallowCarryBacks = 0;
    int UppercaseTransfers = 0;
    int TransferStateZip = 0;
    int CommentTransfer = 0;
    int FKeysOverwriteComments = 0;
    int FormDetails = 0;
    int ScanLinkCompression = 0;
    // Scale is the only float key; its table entry yields ValueKind::Float, which is index 1 of
    // MemberPtr.
    float Scale = 0.0f;
    AnsiString AutoNumber;
    AnsiString Image32;
    AnsiString DraftMode;
    AnsiString AutoTextSelect;
    AnsiString ScanLinkImagePath;
    AnsiString Identify;
    AnsiString ReformatOnPrint;
    AnsiString NumberPages;
    AnsiString CAFE;
    AnsiString BasicErrorMessages;
    AnsiString HorizontalHeadings;
    AnsiString ReversedHeadings;
    AnsiString ForceRotatedHeadings;
    AnsiString SpeedScripts;
    AnsiString Comparables;
    AnsiString ServicesMenu;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionOptions, 35> KeyTable;
};
