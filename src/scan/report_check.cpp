#include "scan/report_check.h"

#include <cerrno>
#include <cstdint>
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

// The outcome of judging the header bytes: the text of the failing part (the
// report number's for a report), which points into them, so that its offset
// is `text` minus the start of the bytes. Small enough to travel in registers.
struct Judgement {
    const char* text;
    std::uint32_t length;
    HeaderFault fault;
    std::uint8_t field;
};

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading decimal number of a text as atol reads it: leading white space
// skipped, an optional sign, then digits up to the first non-digit.
struct LeadingNumber {
    bool negative = false;
    std::string_view digits;  // without leading zeros
};

inline LeadingNumber ReadLeadingNumber(std::string_view text) {
    LeadingNumber number;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0') ++i;
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    number.digits = text.substr(first, i - first);
    return number;
}

// Overflow saturates as strtol does, so a number keeps its sign.
bool IsPositive(const LeadingNumber& number) {
    return !number.negative && !number.digits.empty();
}

Judgement Fault(HeaderFault fault, int field, const char* text, std::size_t length) {
    return {text, static_cast<std::uint32_t>(length), fault, static_cast<std::uint8_t>(field)};
}

// Reads the text fields after the fixed part the way a stream reads "up to
// NUL, at most 1023 bytes": a field may also end at the end of the data, after
// which the next field cannot be read.
class FieldReader {
  public:
    FieldReader(const char* data, std::size_t size) : data_(data), size_(size) {}

    // True with field number `field` in [*text, *text + *length); false with
    // the reason it cannot be read in *fault.
    bool Next(int field, const char** text, std::size_t* length, Judgement* fault) {
        if (pos_ >= size_) {
            *fault = endedInside_
                         ? Fault(HeaderFault::kEndsInsideField, field - 1, lastText_, lastLength_)
                         : Fault(HeaderFault::kEndsBeforeField, field, data_ + size_, 0);
            return false;
        }
        const char* const start = data_ + pos_;
        const std::size_t left = size_ - pos_;
        const std::size_t scan = left < kFieldLimit ? left : kFieldLimit;
        std::size_t n = 0;
        while (n < scan && start[n] != '\0') ++n;
        *text = start;
        *length = n;
        if (n == left) {
            endedInside_ = true;
            lastText_ = start;
            lastLength_ = n;
            pos_ = size_;
        } else if (start[n] == '\0') {
            pos_ += n + 1;
        } else {
            *fault = Fault(HeaderFault::kFieldTooLong, field, start, n);
            return false;
        }
        return true;
    }

  private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = kFixedPart;
    bool endedInside_ = false;        // the last field ran into the end of the data:
    const char* lastText_ = nullptr;  // this one
    std::size_t lastLength_ = 0;
};

// Judges the first `size` bytes of a file, rule by rule in the order of the
// check, and stops at the first rule broken.
inline Judgement Judge(const char* data, std::size_t size) {
    if (size < kFixedPart) return Fault(HeaderFault::kShorterThanFixed, 0, data + size, 0);
    if (std::memcmp(data, "HEADER", kMagicLength) != 0) {
        return Fault(HeaderFault::kNoMagic, 0, data, kMagicLength);
    }
    if (data[kMagicLength] != '\0') {
        return Fault(HeaderFault::kNoNulAfterMagic, 0, data + kMagicLength, 1);
    }
    FieldReader fields(data, size);
    Judgement fault;
    const char* text = nullptr;
    std::size_t length = 0;
    if (!fields.Next(1, &text, &length, &fault)) return fault;
    if (length != 3 || std::memcmp(text, "2.2", 3) != 0) {
        return Fault(HeaderFault::kWrongVersion, 1, text, length);
    }
    if (!fields.Next(2, &text, &length, &fault)) return fault;
    const std::string_view number(text, length);
    if (!IsPositive(ReadLeadingNumber(number))) {
        return Fault(HeaderFault::kNumberNotPositive, 2, text, length);
    }
    for (int field = 3; field <= kFieldCount; ++field) {
        if (!fields.Next(field, &text, &length, &fault)) return fault;
        if (length == 0) return Fault(HeaderFault::kEmptyField, field, text, 0);
    }
    return Fault(HeaderFault::kNone, 0, number.data(), number.size());
}

// The head of the file for Judge: its size, or -1 when it cannot be read.
long ReadHeader(const AnsiString& path, char (&header)[kHeaderMax]) {
    if (path.empty()) return -1;
    return ReadFileHead(path, header, sizeof header);
}

AnsiString Message(int code) {
    return std::generic_category().message(code);
}

// Why the file cannot be read, in the system's words. Asked again after the
// fact, so the answer is that of this moment. Opens only regular files: a
// pipe must not keep it waiting.
AnsiString ReadFailureReason(const AnsiString& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return Message(ENOENT);
    if (!FitsPathLimit(path)) return Message(ENAMETOOLONG);
    std::error_code status;
    const fs::file_type type = fs::status(fs::path(path), status).type();
    if (status) return status.message();
    if (type == fs::file_type::directory) return Message(EISDIR);
    if (type != fs::file_type::regular) return "not a regular file";
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Message(errno != 0 ? errno : EIO);
    char byte;
    errno = 0;
    const bool failed = std::fread(&byte, 1, 1, file) != 1 && std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    return Message(failed && code != 0 ? code : EIO);
}

const char* FieldName(int field) {
    static const char* const kNames[] = {"the format version", "the report number",
                                         "the third field", "the fourth field"};
    return kNames[field - 1];
}

// Two upper-case hexadecimal digits of the byte.
AnsiString Hex(unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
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
    verdict.offset = static_cast<std::size_t>(judged.text - header);
    verdict.text.assign(judged.text, judged.length);
    return verdict;
}

AnsiString DescribeHeaderVerdict(const HeaderVerdict& v) {
    const auto offset = static_cast<std::int64_t>(v.offset);
    AnsiString reason;
    switch (v.fault) {
        case HeaderFault::kNone:
            return "a report file (format 2.2, report number " +
                   PrintableText(ReadLeadingNumber(v.text).digits, kShownBytes) + ")";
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
        case HeaderFault::kNoNulAfterMagic:
            reason = "the byte after \"HEADER\" (offset " + IntToStr(offset) + ") is 0x" +
                     Hex(static_cast<unsigned char>(v.text[0])) + ", not NUL";
            break;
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
            shown += "\\x" + Hex(byte);
        } else {
            shown += c;
        }
    }
    if (cut) shown += "...";
    return shown;
}
