// An independent statement of the report-file header rule, used as the oracle
// for the real check. It works on the whole file held in memory and walks it
// by index, field by field, so that it can be read against the byte layout
// line by line; speed is no concern.
#pragma once

#include "support/temp_folder.h"

namespace fuzz {

// True when `file` starts with a genuine report-file header:
//   "HEADER", a 0x00 byte, one byte not examined, four bytes not examined,
//   then four fields, each the bytes up to a 0x00 byte (consumed) and at most
//   1023 bytes long:
//     field 1 exactly "2.2";
//     field 2 whose leading number, read like atol, is greater than 0;
//     field 3 not empty;
//     field 4 not empty, which alone may also end at the end of the file.
bool ModelIsReportHeader(const Bytes& file);

}  // namespace fuzz
