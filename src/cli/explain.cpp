/*
 * Explains every file in turn, one line each, even after one fails.
 */
#include "cli/explain.h"

#include "scan/log_text.h"
#include "scan/report_check.h"

int ExplainFiles(const std::vector<AnsiString>& files, std::ostream& out) {
    if (files.empty()) return 2;
    bool allReports = true;
    for (const AnsiString& file : files) {
        const HeaderVerdict verdict = ExplainReportFile(file);
        allReports = allReports && verdict.fault == HeaderFault::kNone;
        out << PrintableText(file) << ": " << DescribeHeaderVerdict(verdict) << '\n';
    }
    out.flush();
    // A failed stream makes the answer 1 even when every file was a report.
    return allReports && out ? 0 : 1;
}
