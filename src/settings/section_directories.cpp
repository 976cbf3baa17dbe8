/*
 * Binds the seven "Directories" keys to AnsiString path members and forwards Read and Write to
 * ReadSection and WriteSection, returning their results. This class does not normalise the paths.
 */
#include "settings/section_directories.h"

using C = CINISectionDirectories;

const MemberTable<C, 7> C::KeyTable{"Directories",
                                    {{
                                        {"AppDir", &C::AppDir},
                                        {"PrivateDir", &C::PrivateDir},
                                        {"DataDir", &C::DataDir},
                                        {"ImageDir", &C::ImageDir},
                                        {"AS_Source", &C::AS_Source},
                                        {"FileOpen", &C::FileOpen},
                                        {"ExeDrive", &C::ExeDrive},
                                    }}};

int C::Read(TCustomIniFile* ini) {
    return ReadSection(*this, ini);
}
int C::Write(TCustomIniFile* ini) {
    return WriteSection(*this, ini);
}
