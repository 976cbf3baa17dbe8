// Whole-file reading with a size limit, and crash-safe replacement of a
// file's contents. Used by the INI accessor, which must never leave the
// product's INI file half written. Every failure is thrown as Exception with
// a message "op(path): reason"; nothing else is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ansi_string.h"
#include "platform/exception.h"
#include "platform/file_stamp.h"

// The stamp of the file `path` names (symbolic links followed); `exists` is
// false when there is no such file.
FileStamp StatFile(const AnsiString& path);

// Reads all of `path` into `bytes` and its stamp into `stamp`. Returns false
// (with `bytes` empty) when the file does not exist. Throws Exception when it
// cannot be read, is not a regular file, or holds more than `limit` bytes.
bool ReadWholeFile(const AnsiString& path, std::size_t limit, std::string& bytes, FileStamp& stamp);

// A size limit as messages show it: "16 MiB" for whole mebibytes, else
// "1000 bytes".
AnsiString SizeLimitText(std::size_t limit);

// Replaces the contents of `path` with `bytes`, or creates the file. When
// `path` is a symbolic link its final target is replaced and the link kept.
// The new contents go to a temporary file in the target's folder, are flushed
// to disk, renamed over the target, and the folder is flushed; an existing
// file's permission bits (and, where allowed, owner) are kept, a new file gets
// 0666 less the umask.
//
// When `expected` is given and the target no longer matches it just before
// the rename, nothing is replaced and nullopt is returned. Otherwise returns
// the stamp of the new file. Throws Exception on failure; the original file
// is then untouched and no temporary file is left behind. (Only a failure to
// flush the folder, after the rename, is reported when the file already holds
// the new contents.)
std::optional<FileStamp> ReplaceFileContents(const AnsiString& path, std::string_view bytes,
                                             const FileStamp* expected = nullptr);
