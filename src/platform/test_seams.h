// Fault seams for tests: each makes one platform operation fail at a chosen
// moment where the real fault cannot be produced on demand. Production code
// never sets them; a test that sets one clears it again before it ends.
// Not thread safe: set them only while no other thread uses the service.
#pragma once

#include <cstdint>

#include "platform/ansi_string.h"

// ReplaceFileContents (atomic_file.h): when set, called with the temporary
// file's path after it has been written and flushed and before the rename.
// A test may throw Exception from it (a failed step) or end the process (a
// crash at the worst moment).
using ReplaceFaultHook = void (*)(const AnsiString& tempPath);
void SetReplaceFaultHookForTesting(ReplaceFaultHook hook);

// CopySource::FillTarget (file_services.h): when set to n >= 0, every copy
// started after the call fails with an I/O error once n bytes have been
// written. -1 (the default) turns it off.
void SetCopyFaultAfterBytesForTesting(std::int64_t bytes);

// CopySource::Open (file_services.h): with `off`, no read lease is taken
// (POSIX), so that every source counts as one another program may still
// write to, as for a scan by an account that neither owns the file nor is
// root; for a benchmark of what holding such originals costs.
void SetLeaseOffForTesting(bool off);
