/*
 * Turns the one header judgement into a verdict that keeps its own copy of the failing text, then
 * into a single log line. ExplainReportFile reads the same head size IsReportFile reads and calls
 * JudgeReportHeader, so the two agree. It turns the judgement's pointer into an offset by
 * subtracting the buffer's start. DescribeHeaderVerdict then words each fault with that offset,
 * field name and quoted text.
 */
#include "platform/file_services.h"
#include "platform/os_error.h"
#include "scan/log_text.h"
#include "scan/report_check.h"  // declares what this file defines

namespace {

const char* FieldName(int field) {
    static const char* const kNames[] = {"the format version", "the report number",
                                         "the third field", "the fourth field"};
    // The field must be 1-4. kEndsInsideField names field+1, which stays in range because the
    // reader reports at most field 3 there, the fourth being the last field read.
    return kNames[field - 1];
}

// Two upper-case hexadecimal digits of the byte.
AnsiString Hex(unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    // The high four bits pick the first digit: byte 0x3A gives "3A".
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

HeaderVerdict ExplainReportFile(const AnsiString& path) {
    HeaderVerdict verdict;
    char header[kReportHeaderMax];
    const FileHead head = ReadFileHead(path, header, sizeof header);
    if (head.status != HeadStatus::kRead) {
        verdict.fault = HeaderFault::kCannotOpen;
        // A failed read with no system error code is reported as not being a regular file.
        verdict.text = head.code != 0 ? OsErrorReason(head.code) : "not a regular file";
        return verdict;
    }
    const HeaderJudgement judged = JudgeReportHeader(header, head.size);
    verdict.fault = judged.fault;
    verdict.field = judged.field;
    // For kShorterThanFixed the judgement points at header+size, so a 7-byte file gives offset 7,
    // the file's length.
    verdict.offset = static_cast<std::size_t>(judged.text - header);
    verdict.text.assign(judged.text, judged.length);
    return verdict;
}

AnsiString DescribeHeaderVerdict(const HeaderVerdict& v) {
    const auto offset = static_cast<std::int64_t>(v.offset);
    AnsiString reason;
    switch (v.fault) {
        case HeaderFault::kNone:
            // The text holds the report number's digits without leading zeros, so a field "0042"
            // shows as 42.
            return "a report file (format 2.2, report number " +
                   PrintableText(v.text, kShownBytes) + ")";
        case HeaderFault::kCannotOpen:
            reason = "cannot be opened: " + v.text;
            break;
        case HeaderFault::kShorterThanFixed:
            reason = "the file is " + IntToStr(offset) + " bytes long, shorter than the " +
                     IntToStr(kReportFixedPart) + "-byte fixed part of the header";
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
            reason = Where(v.field, v.offset) + " runs past its " + IntToStr(kReportFieldLimit) +
                     "-byte limit without its NUL";
            break;
        case HeaderFault::kEndsInsideField:
            reason = "the file ends inside " + Where(v.field, v.offset) + " before its NUL, so " +
                     FieldName(v.field + 1) + " is missing";
            break;
        case HeaderFault::kEndsBeforeField:
            // Here the field is the one that would begin at the end: a 12-byte file names the
            // format version at offset 12.
            reason =
                "the file ends at offset " + IntToStr(offset) + ", before " + FieldName(v.field);
            break;
    }
    return "NOT a report file: " + reason;
}
