/*
 * Reads, edits and saves one INI file through an IniDocument held in Impl. Load reads and decodes
 * the bytes, then parses them. Reads ask the document and fall back to the caller's default. Each
 * write is checked, applied to the document and recorded in a pending list that holds one entry
 * per case-folded section and key. UpdateFile saves the document with a replace that checks the
 * file's stamp. When the file changed on disk, it first reloads the file and replays the pending
 * writes, for up to kMaxSaveRounds rounds.
 */
#include "ini/ini_file.h"

#include <unordered_map>
#include <vector>

#include "ini/ini_document.h"
#include "ini/ini_encoding.h"
#include "ini/ini_numbers.h"
#include "platform/atomic_file.h"

using namespace std::string_view_literals;

namespace {

// A save that keeps racing with another program's saves gives up after this
// many rounds rather than loop for ever.
constexpr int kMaxSaveRounds = 5;

// The sv literal keeps the NUL in the search set; a plain char pointer would end the set before
// it.
bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of("\r\n\0"sv) != s.npos;
}

AnsiString Quoted(std::string_view s) {
    AnsiString quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    quoted += s;
    quoted += '"';
    return quoted;
}

// Folds ASCII A-Z only, so ("Main","Key") becomes "main\0key". The NUL separator keeps ("ab","c")
// and ("a","bc") apart; CheckWrite bars NUL from names.
AnsiString FoldedName(std::string_view section, std::string_view key) {
    AnsiString folded;
    folded.reserve(section.size() + key.size() + 1);
    for (char c : section) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    folded += '\0';
    for (char c : key) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return folded;
}

}  // namespace

struct TIniFile::Impl {
    struct PendingWrite {
        AnsiString section, key, value;
    };

    AnsiString fileName;
    std::size_t sizeLimit;
    IniEncoding encoding = IniEncoding::Bytes;
    std::string trailer;
    std::unique_ptr<IniDocument> document;
    FileStamp loadedStamp;  // the version of the file the document was read from
    // Writes since the last save, in order, one entry per key (the latest
    // value), so that they can be applied again to a file changed on disk.
    std::vector<PendingWrite> pending;
    // Maps a folded name to its position in pending.
    std::unordered_map<AnsiString, std::size_t> pendingIndex;

    void Load();
    void CheckWrite(const AnsiString& section, const AnsiString& key,
                    const AnsiString& value) const;
    [[noreturn]] void FailWrite(const AnsiString& section, const AnsiString& key,
                                const char* reason) const;
};

// The document keeps pointers into the text it is given, so the decoded text is moved into it and
// owned there.
void TIniFile::Impl::Load() {
    std::string bytes;
    FileStamp stamp;
    ReadWholeFile(fileName, sizeLimit, bytes, stamp);
    DecodedIni decoded = DecodeIniBytes(std::move(bytes));
    document = std::make_unique<IniDocument>(std::move(decoded.text));
    encoding = decoded.encoding;
    trailer = std::move(decoded.trailer);
    loadedStamp = stamp;
}

void TIniFile::Impl::FailWrite(const AnsiString& section, const AnsiString& key,
                               const char* reason) const {
    throw Exception(fileName + ": cannot write " + Quoted(key) + " in section " + Quoted(section) +
                    ": " + reason);
}

// Refuses what would break the file or not read back as given.
void TIniFile::Impl::CheckWrite(const AnsiString& section, const AnsiString& key,
                                const AnsiString& value) const {
    // A name that is empty or has blanks at its ends would be trimmed on reading and not read back
    // as given.
    const auto badEdges = [](std::string_view s) {
        return s.empty() || IsIniBlank(s.front()) || IsIniBlank(s.back());
    };
    if (badEdges(section) || HasLineBreakOrNul(section) || section.find(']') != section.npos) {
        FailWrite(section, key,
                  "the section name is empty, has blanks at its ends or holds a line break, "
                  "a NUL character or \"]\"");
    }
    // key[0] is reached only after badEdges has ruled out an empty key. A leading ";" would make a
    // comment line, and "=" would end the name early.
    if (badEdges(key) || HasLineBreakOrNul(key) || key.find('=') != key.npos || key[0] == ';' ||
        key[0] == '[') {
        FailWrite(section, key,
                  "the key name is empty, has blanks at its ends, starts with \";\" or \"[\" "
                  "or holds a line break, a NUL character or \"=\"");
    }
    if (HasLineBreakOrNul(value)) {
        FailWrite(section, key, "the value holds a line break or a NUL character");
    }
    // The check uses the current file's encoding, so after a reload into UTF-16 or ANSI, a write
    // that passed earlier can be refused.
    if (!IsEncodable(encoding, section) || !IsEncodable(encoding, key) ||
        !IsEncodable(encoding, value)) {
        FailWrite(section, key,
                  encoding == IniEncoding::Ansi
                      ? "the file is in the system's ANSI code page, which has no form for the text"
                      : "the file is UTF-16 and the text is not valid UTF-8");
    }
}

TIniFile::TIniFile(const AnsiString& fileName) : TIniFile(fileName, kDefaultSizeLimit) {}

TIniFile::TIniFile(const AnsiString& fileName, std::size_t sizeLimit)
    : impl_(std::make_unique<Impl>()) {
    if (fileName.empty()) throw Exception("open(): no INI file name was given");
    impl_->fileName = fileName;
    impl_->sizeLimit = sizeLimit;
    impl_->Load();
}

TIniFile::~TIniFile() = default;

const AnsiString& TIniFile::FileName() const {
    return impl_->fileName;
}

bool TIniFile::SectionExists(const AnsiString& section) {
    return impl_->document->HasSection(section);
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key,
                                const AnsiString& def) {
    std::string_view value;
    if (!impl_->document->Find(section, key, value)) return def;
    // value is a view into the document, so it is copied before a later save can replace the
    // document.
    return AnsiString(value);
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) {
    std::string_view value;
    if (!impl_->document->Find(section, key, value)) return def;
    // A value that is present but does not parse also yields def.
    return ParseIniInteger(value).value_or(def);
}

double TIniFile::ReadFloat(const AnsiString& section, const AnsiString& key, double def) {
    std::string_view value;
    if (!impl_->document->Find(section, key, value)) return def;
    return ParseIniFloat(value).value_or(def);
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key,
                           const AnsiString& value) {
    // The check runs first, so a refused write changes neither the document nor pending.
    impl_->CheckWrite(section, key, value);
    impl_->document->Set(section, key, value);
    // try_emplace keeps the first entry for a name. Writing A=1, B=2 and then a=3 leaves pending
    // as {A,3},{B,2}, with the first spelling and first position kept and only the value updated.
    const auto [it, added] =
        impl_->pendingIndex.try_emplace(FoldedName(section, key), impl_->pending.size());
    if (added) {
        impl_->pending.push_back({section, key, value});
    } else {
        impl_->pending[it->second].value = value;
    }
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteFloat(const AnsiString& section, const AnsiString& key, double value) {
    const std::optional<std::string> text = FormatIniFloat(value);
    if (!text) impl_->FailWrite(section, key, "the value is not a finite number");
    WriteString(section, key, *text);
}

void TIniFile::UpdateFile() {
    Impl& d = *impl_;
    // With no writes since the last save, the disk is not touched at all.
    if (d.pending.empty()) return;
    for (int round = 0; round < kMaxSaveRounds; ++round) {
        if (StatFile(d.fileName) != d.loadedStamp) {
            // Another program saved the file since it was read: take its
            // current content and apply this object's writes to it. Nothing
            // changes here unless all of that succeeds.
            Impl fresh;
            fresh.fileName = d.fileName;
            fresh.sizeLimit = d.sizeLimit;
            fresh.Load();
            for (const Impl::PendingWrite& w : d.pending) {
                fresh.CheckWrite(w.section, w.key, w.value);
                fresh.document->Set(w.section, w.key, w.value);
            }
            d.document = std::move(fresh.document);
            d.encoding = fresh.encoding;
            d.trailer = std::move(fresh.trailer);
            d.loadedStamp = fresh.loadedStamp;
        }
        // When no Set altered the text, nothing is written, but pending is still cleared below.
        if (d.document->Changed()) {
            std::string text = d.document->Serialize();
            const std::string bytes = EncodeIniText(d.encoding, text, d.trailer);
            // The limit is the one Load reads with, so a file written here can always be loaded
            // again.
            if (bytes.size() > d.sizeLimit) {
                throw Exception("write(" + d.fileName + "): the file would grow larger than " +
                                SizeLimitText(d.sizeLimit) +
                                " and could not be read again; it is not written");
            }
            const std::optional<FileStamp> saved =
                ReplaceFileContents(d.fileName, bytes, &d.loadedStamp);
            if (!saved) continue;  // changed again while saving: merge again
            // Go on from what is on disk now, on a clean document.
            d.document = std::make_unique<IniDocument>(std::move(text));
            d.loadedStamp = *saved;
        }
        // Pending is cleared only after a successful round, so a throw leaves the writes pending
        // for a later call.
        d.pending.clear();
        d.pendingIndex.clear();
        return;
    }
    // Reached after kMaxSaveRounds failed replaces; the writes stay pending.
    throw Exception("write(" + d.fileName +
                    "): the file kept changing on disk while it was being saved; it is not "
                    "written");
}
