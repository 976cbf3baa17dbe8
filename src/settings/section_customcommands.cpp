/*
 * Binds the twenty keys of the "Custom Commands" section, whose name contains a space, to
 * AnsiString members and reads them through ReadSection; nothing writes them back. Each key string
 * matches its member name except "1004mc", which becomes _1004mc because an identifier cannot
 * start with a digit. The table follows neither alphabetical order nor any grouping. Order has no
 * effect on which member a key reaches, since each entry carries its own member pointer.
 */
#include "settings/section_customcommands.h"

using C = CINISectionCustomCommands;

const MemberTable<C, 20> C::KeyTable{"Custom Commands",
                                     {{
                                         {"Comparables2", &C::Comparables2},
                                         {"Comparables", &C::Comparables},
                                         {"UnwarnAllFields", &C::UnwarnAllFields},
                                         {"ToDo", &C::ToDo},
                                         {"Tresolan", &C::Tresolan},
                                         {"Neighborhood", &C::Neighborhood},
                                         {"NewNeighborhood", &C::NewNeighborhood},
                                         {"Lender", &C::Lender},
                                         {"ImpResp", &C::ImpResp},
                                         {"Mail", &C::Mail},
                                         {"Calculator", &C::Calculator},
                                         {"LocationMaps", &C::LocationMaps},
                                         {"MISMO", &C::MISMO},
                                         {"Dolvaret", &C::Dolvaret},
                                         {"1004mc", &C::_1004mc},
                                         {"FloodMaps", &C::FloodMaps},
                                         {"Dove", &C::Dove},
                                         {"CustomerService", &C::CustomerService},
                                         {"OVTA", &C::OVTA},
                                         {"Varindel", &C::Varindel},
                                     }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
