#include "scan/report_check.h"

#include <cstring>

#include "platform/file_services.h"

namespace {

// Offsets 0-7 hold "HEADER", a NUL and one free byte; 8-11 a 32-bit field.
constexpr std::size_t kFixedPart = 12;
// A text field holds at most this many bytes before its NUL.
constexpr std::size_t kFieldLimit = 1023;
constexpr std::size_t kFieldCount = 4;
// The most the check can ever consume.
constexpr std::size_t kHeaderMax = kFixedPart + kFieldCount * (kFieldLimit + 1);

// Reads NUL-terminated text fields from the header bytes with the rules of a
// stream read "up to NUL, at most 1023 bytes": a field may also end at the end
// of the data, after which every further read fails.
class FieldReader {
  public:
    FieldReader(const char* data, std::size_t size, std::size_t pos)
        : data_(data), size_(size), pos_(pos) {}

    // True with the field's text in [*text, *text + *length) on success.
    bool Next(const char** text, std::size_t* length) {
        if (atEnd_ || pos_ >= size_) {
            atEnd_ = true;
            return false;
        }
        const std::size_t start = pos_;
        while (pos_ - start < kFieldLimit && pos_ < size_ && data_[pos_] != '\0') ++pos_;
        *text = data_ + start;
        *length = pos_ - start;
        if (pos_ >= size_) {
            atEnd_ = true;  // ran into the end of the file after at least one byte
            return true;
        }
        if (data_[pos_] != '\0') return false;  // 1024 or more bytes without a NUL
        ++pos_;
        return true;
    }

  private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_;
    bool atEnd_ = false;
};

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the leading decimal number of the text, read as atol reads it, is
// greater than 0. Overflow saturates as strtol does, so it keeps its sign.
bool LeadingNumberIsPositive(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool nonZeroDigit = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') nonZeroDigit = true;
    }
    return nonZeroDigit && !negative;
}

bool Judge(const char* data, std::size_t size) {
    if (size < kFixedPart || std::memcmp(data, "HEADER\0", 7) != 0) return false;
    FieldReader fields(data, size, kFixedPart);
    const char* text = nullptr;
    std::size_t length = 0;
    if (!fields.Next(&text, &length) || length != 3 || std::memcmp(text, "2.2", 3) != 0) {
        return false;
    }
    if (!fields.Next(&text, &length) || !LeadingNumberIsPositive(text, length)) return false;
    if (!fields.Next(&text, &length) || length == 0) return false;
    return fields.Next(&text, &length) && length > 0;
}

}  // namespace

int IsReportFile(const AnsiString& path) {
    try {
        if (path.empty()) return 0;
        char header[kHeaderMax];
        static_assert(kHeaderMax == kReportHeaderMax);
        const long size = ReadFileHead(path, header, sizeof header);
        if (size < 0) return 0;
        return Judge(header, static_cast<std::size_t>(size)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool IsReportHeader(const char* data, std::size_t size) {
    return Judge(data, size);
}
