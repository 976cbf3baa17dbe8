/*
 * Binds the thirty-five keys of the "Options" section to members of CINISectionOptions so the
 * shared ReadSection and WriteSection can run them. The member type of each entry decides how its
 * key is handled: eighteen integers, one float (Scale) and sixteen texts. Read fills the members,
 * and Write writes every key and then clears Modified. Both return 0 when an Exception is caught.
 */
#include "settings/section_options.h"

using C = CINISectionOptions;

// Keys are read and written in this order, which differs from the member order. If reading "Scale"
// (index 21) throws an Exception, the twenty-one keys before it keep their new values, the
// thirteen after it keep their old ones, and ErrorText gets the message.
const MemberTable<C, 35> C::KeyTable{"Options",
                                     {{
                                         {"AutoNumber", &C::AutoNumber},
                                         {"PrintShowAll", &C::PrintShowAll},
                                         {"StrictUpDown", &C::StrictUpDown},
                                         {"Image32", &C::Image32},
                                         {"Twain32", &C::Twain32},
                                         {"DraftMode", &C::DraftMode},
                                         {"LogSilent", &C::LogSilent},
                                         {"AutoTextSelect", &C::AutoTextSelect},
                                         {"UppercaseX", &C::UppercaseX},
                                         {"UseDimensionCalc", &C::UseDimensionCalc},
                                         {"UseEffectiveAge", &C::UseEffectiveAge},
                                         {"UseLenderDialogs", &C::UseLenderDialogs},
                                         {"PageByMenu", &C::PageByMenu},
                                         {"WarnIfOverflow", &C::WarnIfOverflow},
                                         {"SigHeight", &C::SigHeight},
                                         {"DisallowCarryBacks", &C::DisallowCarryBacks},
                                         {"UppercaseTransfers", &C::UppercaseTransfers},
                                         {"TransferStateZip", &C::TransferStateZip},
                                         {"CommentTransfer", &C::CommentTransfer},
                                         {"FKeysOverwriteComments", &C::FKeysOverwriteComments},
                                         {"FormDetails", &C::FormDetails},
                                         {"Scale", &C::Scale},
                                         {"ScanLinkImagePath", &C::ScanLinkImagePath},
                                         {"ScanLinkCompression", &C::ScanLinkCompression},
                                         {"Identify", &C::Identify},
                                         {"ReformatOnPrint", &C::ReformatOnPrint},
                                         {"NumberPages", &C::NumberPages},
                                         {"CAFE", &C::CAFE},
                                         {"BasicErrorMessages", &C::BasicErrorMessages},
                                         {"HorizontalHeadings", &C::HorizontalHeadings},
                                         {"ReversedHeadings", &C::ReversedHeadings},
                                         {"ForceRotatedHeadings", &C::ForceRotatedHeadings},
                                         {"SpeedScripts", &C::SpeedScripts},
                                         {"Comparables", &C::Comparables},
                                         {"ServicesMenu", &C::ServicesMenu},
                                     }}};

// A successful read leaves ErrorText unchanged, so an earlier error message stays until a later
// failure replaces it.
int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
// Writes every key whatever Modified holds; Modified is cleared only when all keys were handed
// over.
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
