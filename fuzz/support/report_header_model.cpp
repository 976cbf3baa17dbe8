#include "support/report_header_model.h"

#include <cstring>
#include <string>

namespace fuzz {
namespace {

constexpr std::size_t kHeaderSize = 12;  // "HEADER", NUL, one byte, four bytes
constexpr std::size_t kMaxFieldBytes = 1023;

// Reads the NUL-terminated fields that follow the fixed part. A field that
// runs into the end of the file is still read if it holds a byte, but no
// field can be read after it; a field of 1024 bytes or more is a failed read.
class FieldWalker {
  public:
    FieldWalker(const Bytes& file, std::size_t start) : file_(file), pos_(start) {}

    bool Next(std::string& text) {
        text.clear();
        if (hitEnd_) return false;
        for (;;) {
            if (pos_ == file_.size()) {
                hitEnd_ = true;
                return !text.empty();
            }
            const unsigned char byte = file_[pos_];
            if (byte == 0) {
                ++pos_;
                return true;
            }
            if (text.size() == kMaxFieldBytes) return false;
            text.push_back(static_cast<char>(byte));
            ++pos_;
        }
    }

  private:
    const Bytes& file_;
    std::size_t pos_;
    bool hitEnd_ = false;
};

// atol's reading: C-locale white space, an optional sign, then digits up to
// the first other byte. Greater than zero exactly when there is no minus sign
// and some digit is not 0 (however many digits there are).
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool LeadingNumberIsPositive(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool nonZeroDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') nonZeroDigit = true;
    }
    return nonZeroDigit && !negative;
}

}  // namespace

bool ModelIsReportHeader(const Bytes& file) {
    if (file.size() < kHeaderSize) return false;
    if (std::memcmp(file.data(), "HEADER", 6) != 0 || file[6] != 0) return false;

    FieldWalker fields(file, kHeaderSize);
    std::string text;
    if (!fields.Next(text) || text != "2.2") return false;
    if (!fields.Next(text) || !LeadingNumberIsPositive(text)) return false;
    if (!fields.Next(text) || text.empty()) return false;
    if (!fields.Next(text) || text.empty()) return false;
    return true;
}

}  // namespace fuzz
