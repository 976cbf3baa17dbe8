// One complete scan: make sure the output folder exists, list every file whose
// name contains ".rpt" below the source folder, and move each one that is not
// a genuine report into the output folder. Every step is written to the log;
// nothing is thrown. A move never replaces or destroys an existing file.
#pragma once

#include <vector>

#include "platform/ansi_string.h"
#include "scan/log_sink.h"

struct ScanOptions {
    // Create and move nothing; log what would be done.
    bool dryRun = false;
};

// What happened, for callers that need an exit status. The window ignores it.
struct ScanOutcome {
    bool outputFolderReady = false;  // false: the scan ended at the output-folder step
    int listed = 0;
    int moved = 0;  // including files found already in place
    int failed = 0;
    int skipped = 0;  // dry run: files that would have been moved
    // Why each failed move failed ("op(path): reason"), in list order. The log
    // itself only says "FAILED.".
    std::vector<AnsiString> errors;
};

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options = {});
