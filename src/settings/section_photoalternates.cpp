/*
 * Reads the "PhotoAlternates" section, sixty-six text keys whose literals match their member
 * names, through the shared table code. The class has no Write member, so kSectionIsWritable is
 * false and nothing here is saved back.
 */
#include "settings/section_photoalternates.h"

using C = CINISectionPhotoAlternates;

// Every entry is text, so each key yields ValueKind::Text. Keys are read in this order, with
// NLSUBPH2 before NLSUBPH. If key 10 throws an Exception, keys 0 to 9 keep their new values and
// ErrorText gets the message.
const MemberTable<C, 66> C::KeyTable{
    "PhotoAlternates",
    {{
        {"NLALTPH1", &C::NLALTPH1}, {"NLALTPH2", &C::NLALTPH2}, {"NLALTPH3", &C::NLALTPH3},
        {"NLALTPH4", &C::NLALTPH4}, {"NLFLOOD", &C::NLFLOOD},   {"NLGN3503", &C::NLGN3503},
        {"NLGN3504", &C::NLGN3504}, {"NLGN3505", &C::NLGN3505}, {"NLGN3506", &C::NLGN3506},
        {"NLGN3507", &C::NLGN3507}, {"NLGN3508", &C::NLGN3508}, {"NLGN3509", &C::NLGN3509},
        {"NLGN3510", &C::NLGN3510}, {"NLGN3511", &C::NLGN3511}, {"NLGN3512", &C::NLGN3512},
        {"NLGN4603", &C::NLGN4603}, {"NLGN4604", &C::NLGN4604}, {"NLGN4605", &C::NLGN4605},
        {"NLGN4606", &C::NLGN4606}, {"NLGN4607", &C::NLGN4607}, {"NLGN4608", &C::NLGN4608},
        {"NLGN4609", &C::NLGN4609}, {"NLGN4610", &C::NLGN4610}, {"NLGN4611", &C::NLGN4611},
        {"NLGN4612", &C::NLGN4612}, {"NLGNMAPA", &C::NLGNMAPA}, {"NLGNMAPB", &C::NLGNMAPB},
        {"NLGNMAPC", &C::NLGNMAPC}, {"NLGNMAPD", &C::NLGNMAPD}, {"NLGNMAPE", &C::NLGNMAPE},
        {"NLGNMAPF", &C::NLGNMAPF}, {"NLGNMAPG", &C::NLGNMAPG}, {"NLGNPHT1", &C::NLGNPHT1},
        {"NLGNPHT2", &C::NLGNPHT2}, {"NLGNPHT3", &C::NLGNPHT3}, {"NLGNPHT4", &C::NLGNPHT4},
        {"NLLOC", &C::NLLOC},       {"NLLP3513", &C::NLLP3513}, {"NLLP3546", &C::NLLP3546},
        {"NLLP4613", &C::NLLP4613}, {"NLLP4646", &C::NLLP4646}, {"NLPHT1", &C::NLPHT1},
        {"NLPHT2", &C::NLPHT2},     {"NLPHT3", &C::NLPHT3},     {"NLPHT4", &C::NLPHT4},
        {"NLPP3579", &C::NLPP3579}, {"NLPP4679", &C::NLPP4679}, {"NLRP3513", &C::NLRP3513},
        {"NLRP3546", &C::NLRP3546}, {"NLRP3579", &C::NLRP3579}, {"NLRP4613", &C::NLRP4613},
        {"NLRP4646", &C::NLRP4646}, {"NLRP4679", &C::NLRP4679}, {"NLSITE", &C::NLSITE},
        {"NLSKCH02", &C::NLSKCH02}, {"NLSKCH03", &C::NLSKCH03}, {"NLSKCH04", &C::NLSKCH04},
        {"NLSKCH05", &C::NLSKCH05}, {"NLSKCH06", &C::NLSKCH06}, {"NLSKCH07", &C::NLSKCH07},
        {"NLSKCH08", &C::NLSKCH08}, {"NLSKCH09", &C::NLSKCH09}, {"NLSKCH10", &C::NLSKCH10},
        {"NLSKETCH", &C::NLSKETCH}, {"NLSUBPH2", &C::NLSUBPH2}, {"NLSUBPH", &C::NLSUBPH},
    }}};

// Returns 0 when an Exception was caught; exceptions of any other type pass on to the caller.
int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
