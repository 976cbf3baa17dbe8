#include "scan/report_check.h"

#include <cstring>

#include "platform/file_services.h"

namespace {

constexpr std::size_t kMagicLength = 6;

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading decimal number of a text as atol reads it: leading white space
// skipped, an optional sign, then digits up to the first non-digit.
struct LeadingNumber {
    bool negative = false;
    std::string_view digits;  // without leading zeros
};

LeadingNumber ReadLeadingNumber(std::string_view text) {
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

HeaderJudgement Fault(HeaderFault fault, int field, const char* text, std::size_t length) {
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
    bool Next(int field, const char** text, std::size_t* length, HeaderJudgement* fault) {
        if (pos_ >= size_) {
            *fault = endedInside_
                         ? Fault(HeaderFault::kEndsInsideField, field - 1, lastText_, lastLength_)
                         : Fault(HeaderFault::kEndsBeforeField, field, data_ + size_, 0);
            return false;
        }
        const char* const start = data_ + pos_;
        const std::size_t left = size_ - pos_;
        const std::size_t scan = left < kReportFieldLimit ? left : kReportFieldLimit;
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
    std::size_t pos_ = kReportFixedPart;
    bool endedInside_ = false;        // the last field ran into the end of the data:
    const char* lastText_ = nullptr;  // this one
    std::size_t lastLength_ = 0;
};

// JudgeReportHeader's body, also inlined into the check itself.
inline HeaderJudgement Judge(const char* data, std::size_t size) {
    if (size < kReportFixedPart) return Fault(HeaderFault::kShorterThanFixed, 0, data + size, 0);
    if (std::memcmp(data, "HEADER", kMagicLength) != 0) {
        return Fault(HeaderFault::kNoMagic, 0, data, kMagicLength);
    }
    if (data[kMagicLength] != '\0') {
        return Fault(HeaderFault::kNoNulAfterMagic, 0, data + kMagicLength, 1);
    }
    FieldReader fields(data, size);
    HeaderJudgement fault;
    const char* text = nullptr;
    std::size_t length = 0;
    if (!fields.Next(1, &text, &length, &fault)) return fault;
    if (length != 3 || std::memcmp(text, "2.2", 3) != 0) {
        return Fault(HeaderFault::kWrongVersion, 1, text, length);
    }
    if (!fields.Next(2, &text, &length, &fault)) return fault;
    const LeadingNumber number = ReadLeadingNumber({text, length});
    if (!IsPositive(number)) return Fault(HeaderFault::kNumberNotPositive, 2, text, length);
    for (int field = 3; field <= 4; ++field) {
        if (!fields.Next(field, &text, &length, &fault)) return fault;
        if (length == 0) return Fault(HeaderFault::kEmptyField, field, text, 0);
    }
    return Fault(HeaderFault::kNone, 0, number.digits.data(), number.digits.size());
}

}  // namespace

HeaderJudgement JudgeReportHeader(const char* data, std::size_t size) {
    return Judge(data, size);
}

int IsReportFile(const AnsiString& path) {
    try {
        if (path.empty()) return 0;
        char header[kReportHeaderMax];
        const FileHead head = ReadFileHead(path, header, sizeof header);
        if (head.status != HeadStatus::kRead) return 0;
        return Judge(header, head.size).fault == HeaderFault::kNone ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool IsReportHeader(const char* data, std::size_t size) {
    return Judge(data, size).fault == HeaderFault::kNone;
}
