// The "PhotoAlternates" section: alternate photo page identifiers. Values are held as read,
// uninterpreted; the section is never written.
#pragma once

#include "settings/section_model.h"

// Holds one text value per key of the "PhotoAlternates" section, declared in the same order as its
// key table, and has no Write member.
class CINISectionPhotoAlternates {
  public:
    // Receives the message of an Exception caught while reading; a successful Read does not clear
    // it.
    AnsiString ErrorText;
    // Only WriteSection touches Modified, and this class has no Write, so the shared code leaves
    // it at 0.
    int Modified = 0;
    // The table pairs each literal with its member by pointer, so a member can be renamed or moved
    // without changing which key fills it.
    AnsiString NLALTPH1;
    AnsiString NLALTPH2;
    AnsiString NLALTPH3;
    AnsiString NLALTPH4;
    AnsiString NLFLOOD;
    AnsiString NLGN3503;
    AnsiString NLGN3504;
    AnsiString NLGN3505;
    AnsiString NLGN3506;
    AnsiString NLGN3507;
    AnsiString NLGN3508;
    AnsiString NLGN3509;
    AnsiString NLGN3510;
    AnsiString NLGN3511;
    AnsiString NLGN3512;
    AnsiString NLGN4603;
    AnsiString NLGN4604;
    AnsiString NLGN4605;
    AnsiString NLGN4606;
    AnsiString NLGN4607;
    AnsiString NLGN4608;
    AnsiString NLGN4609;
    AnsiString NLGN4610;
    AnsiString NLGN4611;
    AnsiString NLGN4612;
    AnsiString NLGNMAPA;
    AnsiString NLGNMAPB;
    AnsiString NLGNMAPC;
    AnsiString NLGNMAPD;
    AnsiString NLGNMAPE;
    AnsiString NLGNMAPF;
    AnsiString NLGNMAPG;
    AnsiString NLGNPHT1;
    AnsiString NLGNPHT2;
    AnsiString NLGNPHT3;
    AnsiString NLGNPHT4;
    AnsiString NLLOC;
    AnsiString NLLP3513;
    AnsiString NLLP3546;
    AnsiString NLLP4613;
    AnsiString NLLP4646;
    AnsiString NLPHT1;
    AnsiString NLPHT2;
    AnsiString NLPHT3;
    AnsiString NLPHT4;
    AnsiString NLPP3579;
    AnsiString NLPP4679;
    AnsiString NLRP3513;
    AnsiString NLRP3546;
    AnsiString NLRP3579;
    AnsiString NLRP4613;
    AnsiString NLRP4646;
    AnsiString NLRP4679;
    AnsiString NLSITE;
    AnsiString NLSKCH02;
    AnsiString NLSKCH03;
    AnsiString NLSKCH04;
    AnsiString NLSKCH05;
    AnsiString NLSKCH06;
    AnsiString NLSKCH07;
    AnsiString NLSKCH08;
    AnsiString NLSKCH09;
    AnsiString NLSKCH10;
    AnsiString NLSKETCH;
    AnsiString NLSUBPH2;
    AnsiString NLSUBPH;

    int Read(TCustomIniFile* ini);

    static const MemberTable<CINISectionPhotoAlternates, 66> KeyTable;
};
