// Any bytes as a file: the report-file check must give the verdict of the
// in-memory model of the header rule, and must leave the file as it was.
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
    if (fuzz::ReadWholeFile(path) != file) fuzz::Fail("IsReportFile changed the file");
    return 0;
}
