#include "scan/report_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_services.h"
#include "platform/path.h"

namespace {

// Offsets 0-7 hold "HEADER", a NUL and one free byte; 8-11 a 32-bit field.
constexpr std::size_t kFixedPart = 12;
constexpr std::size_t kMagicLength = 6;
// A text field holds at most this many bytes before its NUL.
constexpr std::size_t kFieldLimit = 1023;
constexpr int kFieldCount = 4;
// The most the check can ever consume.
constexpr std::size_t kHeaderMax = kFixedPart + kFieldCount * (kFieldLimit + 1);

// The outcome of judging the header bytes; `text` points into them.
struct Judgement {
    HeaderFault fault;
    int field;
    std::size_t offset;
    const char* text;
    std::size_t length;
};

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The digits of the text's leading decimal number as atol reads it (leading
// white space skipped, an optional sign); `negative` tells the sign.
std::string_view LeadingDigits(std::string_view text, bool* negative) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    *negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) *negative = text[i++] == '-';
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return text.substr(first, i - first);
}

// Whether the leading number is greater than 0. Overflow saturates as strtol
// does, so it keeps its sign.
bool LeadingNumberIsPositive(std::string_view text) {
    bool negative = false;
    const std::string_view digits = LeadingDigits(text, &negative);
    return !negative && digits.find_first_not_of('0') != std::string_view::npos;
}

// Judges the first `size` bytes of a file, the way a stream reading the fixed
// part and then each field "up to NUL, at most 1023 bytes" would: a field may
// also end at the end of the data, after which the next field cannot be read.
Judgement Judge(const char* data, std::size_t size) {
    if (size < kFixedPart) return {HeaderFault::kShorterThanFixed, 0, size, data, size};
    if (std::memcmp(data, "HEADER", kMagicLength) != 0) {
        return {HeaderFault::kNoMagic, 0, 0, data, kMagicLength};
    }
    if (data[kMagicLength] != '\0') {
        return {HeaderFault::kNoNulAfterMagic, 0, kMagicLength, data + kMagicLength, 1};
    }
    std::size_t start = kFixedPart;
    std::size_t previousStart = 0;
    bool previousEnded = true;  // the previous field ended in its NUL
    std::string_view number;
    for (int field = 1; field <= kFieldCount; ++field) {
        if (start >= size) {
            if (previousEnded) return {HeaderFault::kEndsBeforeField, field, size, data + size, 0};
            return {HeaderFault::kEndsInsideField, field - 1, previousStart, data + previousStart,
                    size - previousStart};
        }
        const char* const text = data + start;
        const std::size_t left = size - start;
        const void* nul = std::memchr(text, '\0', left < kFieldLimit + 1 ? left : kFieldLimit + 1);
        if (!nul && left > kFieldLimit) {
            return {HeaderFault::kFieldTooLong, field, start, text, kFieldLimit};
        }
        const std::size_t length =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : left;
        const std::string_view value(text, length);
        if (field == 1) {
            if (value != "2.2") return {HeaderFault::kWrongVersion, 1, start, text, length};
        } else if (field == 2) {
            if (!LeadingNumberIsPositive(value)) {
                return {HeaderFault::kNumberNotPositive, 2, start, text, length};
            }
            number = value;
        } else if (length == 0) {
            return {HeaderFault::kEmptyField, field, start, text, 0};
        }
        previousStart = start;
        previousEnded = nul != nullptr;
        start = nul ? start + length + 1 : size;
    }
    return {HeaderFault::kNone, 0, 0, number.data(), number.size()};
}

// The head of the file for Judge: its size, or -1 when it cannot be read.
long ReadHeader(const AnsiString& path, char (&header)[kHeaderMax]) {
    if (path.empty()) return -1;
    return ReadFileHead(path, header, sizeof header);
}

AnsiString Message(std::errc code) {
    return std::make_error_code(code).message();
}

// Why the file cannot be read, in the system's words. Asked again after the
// fact, so the answer is that of this moment. Opens only regular files: a
// pipe must not keep it waiting.
AnsiString ReadFailureReason(const AnsiString& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return Message(std::errc::no_such_file_or_directory);
    if (!FitsPathLimit(path)) return Message(std::errc::filename_too_long);
    std::error_code status;
    const fs::file_type type = fs::status(fs::path(path), status).type();
    if (status) return status.message();
    if (type == fs::file_type::directory) return Message(std::errc::is_a_directory);
    if (type != fs::file_type::regular) return "not a regular file";
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return errno != 0 ? std::strerror(errno) : Message(std::errc::io_error);
    char byte;
    errno = 0;
    const bool failed = std::fread(&byte, 1, 1, file) != 1 && std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    if (failed && code != 0) return std::strerror(code);
    return Message(std::errc::io_error);
}

const char* FieldName(int field) {
    static const char* const kNames[] = {"the format version", "the report number",
                                         "the third field", "the fourth field"};
    return kNames[field - 1];
}

// Field texts are shown up to this many bytes.
constexpr std::size_t kShownBytes = 40;

AnsiString Quoted(std::string_view text) {
    return "\"" + PrintableText(text, kShownBytes) + "\"";
}

AnsiString Where(int field, std::size_t offset) {
    return AnsiString(FieldName(field)) + " (offset " +
           IntToStr(static_cast<std::int64_t>(offset)) + ")";
}

}  // namespace

int IsReportFile(const AnsiString& path) {
    try {
        char header[kHeaderMax];
        const long size = ReadHeader(path, header);
        if (size < 0) return 0;
        return Judge(header, static_cast<std::size_t>(size)).fault == HeaderFault::kNone ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

HeaderVerdict ExplainReportFile(const AnsiString& path) {
    HeaderVerdict verdict;
    char header[kHeaderMax];
    const long size = ReadHeader(path, header);
    if (size < 0) {
        verdict.fault = HeaderFault::kCannotOpen;
        verdict.text = ReadFailureReason(path);
        return verdict;
    }
    const Judgement judged = Judge(header, static_cast<std::size_t>(size));
    verdict.fault = judged.fault;
    verdict.field = judged.field;
    verdict.offset = judged.offset;
    verdict.text.assign(judged.text, judged.length);
    return verdict;
}

AnsiString DescribeHeaderVerdict(const HeaderVerdict& v) {
    const auto offset = static_cast<std::int64_t>(v.offset);
    AnsiString reason;
    switch (v.fault) {
        case HeaderFault::kNone: {
            bool negative = false;
            std::string_view digits = LeadingDigits(v.text, &negative);
            digits.remove_prefix(digits.find_first_not_of('0'));
            return "a report file (format 2.2, report number " +
                   PrintableText(digits, kShownBytes) + ")";
        }
        case HeaderFault::kCannotOpen:
            reason = "cannot be opened: " + v.text;
            break;
        case HeaderFault::kShorterThanFixed:
            reason = "the file is " + IntToStr(offset) + " bytes long, shorter than the " +
                     IntToStr(kFixedPart) + "-byte fixed part of the header";
            break;
        case HeaderFault::kNoMagic:
            reason = "does not begin with \"HEADER\" (begins with " + Quoted(v.text) + ")";
            break;
        case HeaderFault::kNoNulAfterMagic: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(v.text[0])));
            reason = "the byte after \"HEADER\" (offset " + IntToStr(offset) + ") is " + hex +
                     ", not NUL";
            break;
        }
        case HeaderFault::kWrongVersion:
            reason = Where(1, v.offset) + " is " + Quoted(v.text) + " rather than \"2.2\"";
            break;
        case HeaderFault::kNumberNotPositive:
            reason = "the report number " + Quoted(v.text) + " (offset " + IntToStr(offset) +
                     ") is not a positive number";
            break;
        case HeaderFault::kEmptyField:
            reason = Where(v.field, v.offset) + " is empty";
            break;
        case HeaderFault::kFieldTooLong:
            reason = Where(v.field, v.offset) + " runs past its " + IntToStr(kFieldLimit) +
                     "-byte limit without its NUL";
            break;
        case HeaderFault::kEndsInsideField:
            reason = "the file ends inside " + Where(v.field, v.offset) + " before its NUL, so " +
                     FieldName(v.field + 1) + " is missing";
            break;
        case HeaderFault::kEndsBeforeField:
            reason =
                "the file ends at offset " + IntToStr(offset) + ", before " + FieldName(v.field);
            break;
    }
    return "NOT a report file: " + reason;
}

AnsiString PrintableText(std::string_view text, std::size_t limit) {
    const bool cut = text.size() > limit;
    if (cut) text = text.substr(0, limit);
    AnsiString shown;
    shown.reserve(text.size() + 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    if (cut) shown += "...";
    return shown;
}
