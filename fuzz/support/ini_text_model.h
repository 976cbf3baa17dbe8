// The line structure of an INI file as its bytes give it, for checking that a
// save changed only what it had to. Written independently of the accessor:
// byte-order marks, UTF-16 and the three line ends are decoded here by hand.
#pragma once

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fuzz {

enum class IniTextEncoding { Bytes, Utf8Bom, Utf16LE, Utf16BE };

struct IniLine {
    std::u16string units;  // bytes, or UTF-16 code units, without the line end
    int lineEnd = 0;       // 0 none (only the last line), 1 LF, 2 CRLF, 3 CR
};

struct IniText {
    IniTextEncoding encoding = IniTextEncoding::Bytes;
    std::vector<IniLine> lines;
    std::string trailer;  // the odd last byte of a UTF-16 file
};

IniText SplitIniText(const Bytes& file);

// What a save may do to a file: replace the value on the line of a written
// key, insert lines for written keys, and append a header "[section]" for a
// written section. Checks that, after a save of `written` keys (with their
// sections), every other line of `before` is still in `after`, byte for byte
// and in the same order (a last line without a line end may gain one), that
// every line in `after` that is not one of them is a line of a written key or
// a header of a written section, and that the encoding and any trailer byte
// are kept. Key lines are recognised generously: any line whose text before
// its first "=", without blanks, tabs, vertical tabs, form feeds and ^Z
// around it, equals a written key's name in any ASCII letter case. Answers ""
// when all holds, else what broke.
struct WrittenKey {
    std::string section;
    std::string key;
};
std::string CheckOnlyWrittenLinesChanged(const IniText& before, const IniText& after,
                                         const std::vector<WrittenKey>& written);

}  // namespace fuzz
