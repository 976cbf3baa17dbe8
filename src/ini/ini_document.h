// The in-memory model of one INI text: its lines exactly as they are, plus
// an index of the sections and keys that count. Parsing is one pass over the
// text; lookups are hash-map hits on ASCII-case-folded names; a write touches
// one line (or inserts one) and the text is put together again only by
// Serialize. Lines nobody wrote to come out byte for byte as they went in.
//
// Reading rules: a line's first non-blank character ";" makes it a comment; a
// line "[name]" (up to its last "]") starts a section; any other line with an
// "=" and a non-empty name before it is a key; blanks (IsIniBlank) around
// names and values are trimmed; the first of two sections or keys of the same
// name counts; a line holding a NUL byte is neither. Lines end in LF, CRLF or
// CR.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The bytes trimmed around section names, key names and values: blank and
// tab, and, as the Windows profile reader does, vertical tab, form feed and
// the DOS end-of-file mark ^Z (0x1A) that old editors leave at the end.
inline bool IsIniBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

class IniDocument {
  public:
    // Takes the text (without byte-order mark) and parses it.
    // Lines point into the text, so a document stays where it was made.
    explicit IniDocument(std::string text = {});
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    bool HasSection(std::string_view section) const;
    // The value of the key, one pair of surrounding quotes removed; false when
    // the section or the key is absent.
    bool Find(std::string_view section, std::string_view key, std::string_view& value) const;

    // Stores `value` under the key: replaces the value of an existing key on
    // its line, else adds a line "key=value" after the last key line of the
    // section, else adds the section at the end of the text. The value is
    // quoted when it would not read back otherwise, or when the value it
    // replaces was quoted. The caller has checked that names and value fit on
    // one line and read back as given.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Whether some Set changed the text.
    bool Changed() const { return changed_; }
    std::string Serialize() const;

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Line {
        const char* text;
        std::uint32_t length;
        std::uint8_t eol;  // index into the line-end table: none, LF, CRLF, CR
        std::uint32_t next;
    };
    struct Section {
        std::uint32_t header;
        std::uint32_t lastKeyLine;  // the header while the section has no key
    };
    // One key that counts. Its name and value are spans of its line's text;
    // a write keeps the name where it was, so only the text and the value's
    // end change.
    struct Key {
        const char* lineText;
        std::uint32_t line;
        std::uint32_t section;
        std::uint32_t nameBegin, nameLength;
        std::uint32_t valueBegin, valueEnd;  // the trimmed value, quotes included
    };
    struct FoldHash {
        std::size_t operator()(std::string_view s) const;
    };
    struct FoldEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };

    void Parse();
    static std::uint64_t KeyHash(std::uint32_t section, std::string_view name);
    // The position in keySlots_ of the key: the slot holding it, else the
    // empty slot where it belongs.
    std::size_t ProbeKey(std::uint32_t section, std::string_view name, std::uint64_t hash) const;
    const Key* FindKey(std::uint32_t section, std::string_view name) const;
    // Adds the key unless one of its name is already in its section (the
    // first one counts). Returns whether it was added.
    bool AddKey(const Key& key);
    std::string_view KeyName(const Key& key) const {
        return {key.lineText + key.nameBegin, key.nameLength};
    }
    std::uint32_t AddLine(std::string text, std::uint32_t after);
    std::uint32_t AddSection(std::string_view name);
    std::string_view LineText(std::uint32_t line) const;

    std::string text_;
    std::deque<std::string> added_;  // text of written lines; a deque never moves them
    std::vector<Line> lines_;
    std::uint32_t head_ = kNone;
    std::uint32_t tail_ = kNone;
    std::uint8_t eol_ = 2;  // the file's own line end: its first one, CRLF if none
    bool changed_ = false;
    std::unordered_map<std::string_view, std::uint32_t, FoldHash, FoldEqual> sectionIndex_;
    std::vector<Section> sections_;
    // The keys in file order, and an open-addressing index over them: each
    // slot is 0 (empty) or the key's position + 1 in the low half and the
    // upper half of its hash in the high half.
    std::vector<Key> keys_;
    std::vector<std::uint64_t> keySlots_;
};
