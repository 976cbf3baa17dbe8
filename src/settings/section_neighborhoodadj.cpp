/*
 * Reads the "NeighborhoodAdj" section through the shared table code: one integer flag under
 * "Enabled", then twenty-two text keys named "1" to "22". The class has no Write member, so
 * kSectionIsWritable is false for it and its values are only ever read.
 */
#include "settings/section_neighborhoodadj.h"

using C = CINISectionNeighborhoodAdj;

// Index 0 is "Enabled", and key "k" sits at index k and fills Adjustment k, so key "10" is slot
// 10. If an Exception is thrown on any key, the keys read before it keep their new values.
const MemberTable<C, 23> C::KeyTable{"NeighborhoodAdj",
                                     {{
                                         {"Enabled", &C::AdjustmentEnabled},
                                         {"1", &C::Adjustment1},
                                         {"2", &C::Adjustment2},
                                         {"3", &C::Adjustment3},
                                         {"4", &C::Adjustment4},
                                         {"5", &C::Adjustment5},
                                         {"6", &C::Adjustment6},
                                         {"7", &C::Adjustment7},
                                         {"8", &C::Adjustment8},
                                         {"9", &C::Adjustment9},
                                         {"10", &C::Adjustment10},
                                         {"11", &C::Adjustment11},
                                         {"12", &C::Adjustment12},
                                         {"13", &C::Adjustment13},
                                         {"14", &C::Adjustment14},
                                         {"15", &C::Adjustment15},
                                         {"16", &C::Adjustment16},
                                         {"17", &C::Adjustment17},
                                         {"18", &C::Adjustment18},
                                         {"19", &C::Adjustment19},
                                         {"20", &C::Adjustment20},
                                         {"21", &C::Adjustment21},
                                         {"22", &C::Adjustment22},
                                     }}};

// Returns 0 when an Exception is caught, with its message left in ErrorText.
int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
