// The INI accessor: a lossless reader and writer of one Windows-style INI file.
//
// The file is parsed once, on construction; reads answer from that parse and
// writes change it in memory. UpdateFile puts pending writes on disk
// crash-safely. Every failure (I/O, a file over 16 MiB, a value that would
// break the file) is thrown as Exception with a message naming the file and
// the reason. The rules for reading, numbers and writing are set out in
// docs/ini-accessor.md.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/ansi_string.h"
#include "platform/exception.h"

// What the settings library relies on; sections take this base so that a
// test can hand them an accessor that fails on purpose.
class TCustomIniFile {
  public:
    virtual ~TCustomIniFile() = default;

    virtual bool SectionExists(const AnsiString& section) = 0;
    virtual AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                                  const AnsiString& def) = 0;
    virtual int ReadInteger(const AnsiString& section, const AnsiString& key, int def) = 0;
    virtual double ReadFloat(const AnsiString& section, const AnsiString& key, double def) = 0;
    virtual void WriteString(const AnsiString& section, const AnsiString& key,
                             const AnsiString& value) = 0;
    virtual void WriteInteger(const AnsiString& section, const AnsiString& key, int value) = 0;
    virtual void WriteFloat(const AnsiString& section, const AnsiString& key, double value) = 0;
    virtual void UpdateFile() = 0;
};

class TIniFile : public TCustomIniFile {
  public:
    // Files larger than this are refused.
    static constexpr std::size_t kDefaultSizeLimit = 16 * 1024 * 1024;

    // Reads and parses `fileName`. A missing file is an empty INI (as the
    // Windows profile functions treat it): reads give their defaults and
    // UpdateFile after a write creates it. A file that cannot be read (no
    // permission, a folder, not a regular file), is larger than the limit, or
    // an empty file name throws Exception.
    explicit TIniFile(const AnsiString& fileName);
    TIniFile(const AnsiString& fileName, std::size_t sizeLimit);
    // Does not save: writes reach the file only through UpdateFile.
    ~TIniFile() override;

    const AnsiString& FileName() const;

    bool SectionExists(const AnsiString& section) override;
    AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                          const AnsiString& def) override;
    int ReadInteger(const AnsiString& section, const AnsiString& key, int def) override;
    double ReadFloat(const AnsiString& section, const AnsiString& key, double def) override;
    void WriteString(const AnsiString& section, const AnsiString& key,
                     const AnsiString& value) override;
    void WriteInteger(const AnsiString& section, const AnsiString& key, int value) override;
    void WriteFloat(const AnsiString& section, const AnsiString& key, double value) override;
    // Writes nothing unless something was written since the load or the
    // last save. When the file changed on disk since it was read, the writes
    // are applied again to its current content. On failure the file on disk
    // is untouched and the writes stay pending.
    void UpdateFile() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
