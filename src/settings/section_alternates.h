// The "Alternates" section: alternate page identifiers. Values are held as read, uninterpreted; the
// section is never written.
#pragma once

#include "settings/section_model.h"

// Plain holder for one INI section. Every value member is an AnsiString named exactly as its key
// in KeyTable, so adding a key means adding a member here and an entry to the .cpp table, with the
// count raised in both places.
class CINISectionAlternates {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    AnsiString photo1;
    AnsiString photo2;
    AnsiString subphoto;
    AnsiString gnphoto1;
    AnsiString gnphoto2;
    AnsiString gn_35_3;
    AnsiString gn_35_4;
    AnsiString gn_35_5;
    AnsiString gn_35_6;
    AnsiString pp_35_79;
    AnsiString rp_35_13;
    AnsiString rp_35_46;
    AnsiString rp_35_79;
    AnsiString lp_35_13;
    AnsiString lp_35_46;
    AnsiString ctitle35;
    AnsiString crar;
    AnsiString cmhc;
    AnsiString cinvoice;
    AnsiString cletter;
    AnsiString ctletter;
    AnsiString ctitle;
    AnsiString cextend1;
    AnsiString c_envir;
    AnsiString ccert;
    AnsiString c_subph;
    AnsiString csubph_2;
    AnsiString c_photo1;
    AnsiString c_photo2;
    AnsiString c_photo3;
    AnsiString c_photo4;
    AnsiString cgn_35_1;
    AnsiString cgn_35_2;
    AnsiString cgn_35_3;
    AnsiString cgn_35_4;
    AnsiString cgn_46_1;
    AnsiString cgn_46_2;
    AnsiString cgn_46_3;
    AnsiString cgn_46_4;
    AnsiString cnrt;
    AnsiString cnrt_a;
    AnsiString cscheda;
    AnsiString clim;
    AnsiString crcmp46;
    AnsiString cloc_map;
    AnsiString cfld_map;
    AnsiString csitemap;
    AnsiString csketch;

    // Returns whatever ReadSection returns for this object and ini. With no Write, changed members
    // are not saved back through this class.
    int Read(TCustomIniFile* ini);

    // Defined in the .cpp with 48 entries. Declaration and definition must name the same type, so
    // the count has to match in both.
    static const MemberTable<CINISectionAlternates, 48> KeyTable;
};
