// File-system helpers for the fuzz targets: a private scratch folder that is
// removed when the process ends, and whole-file reads and writes that abort
// on failure (a harness that cannot set up its input has found nothing).
#pragma once

#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<unsigned char>;

// A fresh folder of this process, made on first use below $TMPDIR, else
// /dev/shm (no disk flushes: far more runs per second), else /tmp. Removed
// with everything in it at exit.
const std::string& ScratchFolder();

// Makes a new empty folder inside ScratchFolder() and returns its path.
std::string MakeFreshFolder();

// Makes a new empty folder on a file system other than ScratchFolder()'s:
// below $RPTSCAN_FUZZ_ELSEWHERE when that is set, else below the first of
// /dev/shm, /tmp and /var/tmp on another file system. Removed at exit like
// the scratch folder; "" when there is no other file system.
std::string MakeFreshFolderElsewhere();

// Removes a file, link or whole folder tree without following links.
void RemoveTree(const std::string& path);

void WriteWholeFile(const std::string& path, const Bytes& bytes);
Bytes ReadWholeFile(const std::string& path);

// Prints `what` with some context and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
