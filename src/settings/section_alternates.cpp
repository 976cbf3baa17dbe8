/*
 * Maps the 48 keys of the "Alternates" INI section onto AnsiString members of the same names, and
 * reads them by handing the whole object to ReadSection; the class defines no Write. Each table
 * entry pairs a key string with a member pointer. So the key text, not the member name, is what is
 * looked up in the file, and reordering entries does not change which member a key reaches. The 48
 * in the template argument must agree with the header's declaration of KeyTable and with the
 * number of entries listed.
 */
#include "settings/section_alternates.h"

using C = CINISectionAlternates;

const MemberTable<C, 48> C::KeyTable{
    "Alternates",
    {{
        {"photo1", &C::photo1},     {"photo2", &C::photo2},     {"subphoto", &C::subphoto},
        {"gnphoto1", &C::gnphoto1}, {"gnphoto2", &C::gnphoto2}, {"gn_35_3", &C::gn_35_3},
        {"gn_35_4", &C::gn_35_4},   {"gn_35_5", &C::gn_35_5},   {"gn_35_6", &C::gn_35_6},
        {"pp_35_79", &C::pp_35_79}, {"rp_35_13", &C::rp_35_13}, {"rp_35_46", &C::rp_35_46},
        {"rp_35_79", &C::rp_35_79}, {"lp_35_13", &C::lp_35_13}, {"lp_35_46", &C::lp_35_46},
        {"ctitle35", &C::ctitle35}, {"crar", &C::crar},         {"cmhc", &C::cmhc},
        {"cinvoice", &C::cinvoice}, {"cletter", &C::cletter},   {"ctletter", &C::ctletter},
        {"ctitle", &C::ctitle},     {"cextend1", &C::cextend1}, {"c_envir", &C::c_envir},
        {"ccert", &C::ccert},       {"c_subph", &C::c_subph},   {"csubph_2", &C::csubph_2},
        {"c_photo1", &C::c_photo1}, {"c_photo2", &C::c_photo2}, {"c_photo3", &C::c_photo3},
        {"c_photo4", &C::c_photo4}, {"cgn_35_1", &C::cgn_35_1}, {"cgn_35_2", &C::cgn_35_2},
        {"cgn_35_3", &C::cgn_35_3}, {"cgn_35_4", &C::cgn_35_4}, {"cgn_46_1", &C::cgn_46_1},
        {"cgn_46_2", &C::cgn_46_2}, {"cgn_46_3", &C::cgn_46_3}, {"cgn_46_4", &C::cgn_46_4},
        {"cnrt", &C::cnrt},         {"cnrt_a", &C::cnrt_a},     {"cscheda", &C::cscheda},
        {"clim", &C::clim},         {"crcmp46", &C::crcmp46},   {"cloc_map", &C::cloc_map},
        {"cfld_map", &C::cfld_map}, {"csitemap", &C::csitemap}, {"csketch", &C::csketch},
    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
