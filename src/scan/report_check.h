// Tells a genuine report file from any other file by its header alone, and
// says which rule of the header a file breaks. Both answers come from the one
// judgement of the header bytes (report_check.cpp); the explanation and its
// texts are in report_explain.cpp, apart from the scan's hot path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ansi_string.h"

// The byte layout: "HEADER", a NUL, one free byte and a 32-bit field make the
// fixed part; four text fields follow, each at most kReportFieldLimit bytes
// before its NUL.
inline constexpr std::size_t kReportFixedPart = 12;
inline constexpr std::size_t kReportFieldLimit = 1023;
// The most of a file the check ever looks at.
inline constexpr std::size_t kReportHeaderMax = kReportFixedPart + 4 * (kReportFieldLimit + 1);

// The first rule of the header check that a file breaks, in the order the
// check tests them.
enum class HeaderFault : std::uint8_t {
    kNone,               // a report file
    kCannotOpen,         // the file cannot be opened or read
    kShorterThanFixed,   // fewer than the 12 bytes of the fixed part
    kNoMagic,            // does not begin with "HEADER"
    kNoNulAfterMagic,    // the byte after "HEADER" is not NUL
    kWrongVersion,       // the format version is not "2.2"
    kNumberNotPositive,  // the report number's leading number is not above 0
    kEmptyField,         // the third or fourth field is empty
    kFieldTooLong,       // 1024 or more bytes without the field's NUL
    kEndsInsideField,    // the file ends inside a field, so the next is missing
    kEndsBeforeField,    // the file ends right where a field should begin
};

// The judgement of the header bytes: the first rule broken, its field (1-4
// for a text field, else 0), and the failing part's text, which points into
// the bytes (for a report, the digits of the report number without leading
// zeros), so that its offset is `text` minus their start.
struct HeaderJudgement {
    const char* text;
    std::uint32_t length;
    HeaderFault fault;
    std::uint8_t field;
};

// Judges the first `size` bytes of a file, rule by rule in the order of the
// check, stopping at the first rule broken. IsReportFile and
// ExplainReportFile both rest on it, so they always agree.
HeaderJudgement JudgeReportHeader(const char* data, std::size_t size);

// 1 when the file at `path` starts with a valid report header, else 0 (also
// for an empty path or a file that cannot be opened or read). Reads at most
// the header's first 4108 bytes (reading on where a read answers fewer),
// never changes the file and never throws.
int IsReportFile(const AnsiString& path);

struct HeaderVerdict {
    HeaderFault fault = HeaderFault::kNone;
    int field = 0;  // 1-4 for a fault of a text field, else 0
    // Where `text` starts in the file; the file's length when it ends too soon
    // (kShorterThanFixed, kEndsBeforeField).
    std::size_t offset = 0;
    // The failing field's text (for kNone the report number's digits); the
    // first six bytes for kNoMagic, the byte for kNoNulAfterMagic; the
    // system's reason for kCannotOpen.
    std::string text;
};

// The verdict of the same check IsReportFile makes: fault kNone exactly when
// IsReportFile answers 1. Never changes the file; throws only std::bad_alloc.
HeaderVerdict ExplainReportFile(const AnsiString& path);

// One line without a line end: "a report file (format 2.2, report number N)"
// or "NOT a report file: " followed by the rule broken and where.
AnsiString DescribeHeaderVerdict(const HeaderVerdict& verdict);
// The same check on the first bytes of a file, read by the caller (at most
// kReportHeaderMax of them; fewer when the file is shorter).
bool IsReportHeader(const char* data, std::size_t size);
