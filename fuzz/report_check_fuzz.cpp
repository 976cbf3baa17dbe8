// Any bytes as a file: the report-file check must give the verdict of the
// in-memory model of the header rule, and must leave the file as it was. The
// explanation must agree with the verdict and fit on one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/report_check.h"
#include "support/report_header_model.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFolder() + "/candidate.rpt";
    const fuzz::Bytes file(data, data + size);
    fuzz::WriteWholeFile(path, file);

    const bool expected = fuzz::ModelIsReportHeader(file);
    const bool actual = IsReportFile(path) != 0;
    if (actual != expected) {
        fuzz::Fail(std::string("IsReportFile answered ") + (actual ? "true" : "false") +
                   ", the header rule says " + (expected ? "true" : "false"));
    }
    const HeaderVerdict verdict = ExplainReportFile(path);
    if ((verdict.fault == HeaderFault::kNone) != actual) {
        fuzz::Fail(std::string("ExplainReportFile disagrees with IsReportFile (") +
                   (actual ? "true" : "false") + ")");
    }
    // What it quotes is what the file holds at the offset it names.
    const std::string held(file.begin(), file.end());
    if (verdict.fault != HeaderFault::kCannotOpen &&
        (verdict.offset > held.size() ||
         held.compare(verdict.offset, verdict.text.size(), verdict.text) != 0)) {
        fuzz::Fail("the explanation quotes bytes the file does not hold at offset " +
                   std::to_string(verdict.offset));
    }
    const AnsiString line = DescribeHeaderVerdict(verdict);
    const char* const expectedStart = actual ? "a report file (" : "NOT a report file: ";
    if (line.rfind(expectedStart, 0) != 0) fuzz::Fail("explanation does not match: " + line);
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) fuzz::Fail("explanation holds a control byte");
    }
    if (fuzz::ReadWholeFile(path) != file) fuzz::Fail("IsReportFile changed the file");
    return 0;
}
