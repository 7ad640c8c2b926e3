// An INI document in memory, read from and written to disk as a whole.
//
// This is the store behind CXH_IniFile. It keeps every line of the file as it
// was (comments, blank lines, unknown sections) and changes only the lines of
// the keys written:
//  - writing a key that exists replaces its value in place;
//  - a new key goes after the last line of its section;
//  - a new section goes at the end of the file;
//  - section and key names match without regard to case;
//  - lines are written with CR LF as "key=value".
// Files in UTF-16LE with a byte-order mark and in UTF-8 are read; a UTF-16LE
// file stays UTF-16LE when written, everything else is written as UTF-8. In
// a file of an 8-bit code page the bytes that are not UTF-8 are kept as they
// are, so the lines the program does not change keep their bytes.
// Saving writes a temporary file next to the target and renames it over the
// target, so a crash or a full disk never leaves a half-written file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CXH_IniDocument {
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le };

    // Parses the bytes of a file. Never fails: anything that is not a section
    // header or a key line is kept as an opaque line.
    void Parse(std::string_view bytes);
    // Reads the file; a missing or unreadable file gives an empty document.
    // Returns false when the file could not be read (missing included).
    bool Load(const std::string& path);
    // Writes the document atomically. Returns false on any failure, leaving
    // the previous file untouched.
    bool Save(const std::string& path) const;
    std::string Serialize() const;

    // The value of the first matching key of the first matching section,
    // without the blanks around it; nullopt when section or key is missing.
    std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) const;
    void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Replaces every line of the section (made at the end of the file when
    // missing) with these "key=value" lines. For a section of many keys
    // written whole, far cheaper than setting them one by one.
    void ReplaceSection(std::u16string_view section, std::vector<std::u16string> lines);
    // Every key line of the first matching section in file order, with its
    // key and value without the blanks around them: one walk over the
    // section for readers of many keys, without a look-up for each.
    void ForEachKey(
        std::u16string_view section,
        const std::function<void(std::u16string_view key, std::u16string_view value)>& visit) const;

    Encoding GetEncoding() const { return m_encoding; }
    bool Empty() const { return m_sections.empty(); }

private:
    struct Section {
        std::u16string header;  // the header line as read; empty for the preamble
        std::vector<std::u16string> lines;
        // Upper-case key -> line; made on first use after the lines were read
        // or replaced, so a section that is only walked (a saved task list of
        // many thousand keys) never pays for it.
        mutable std::unordered_map<std::u16string, size_t> keys;
        mutable bool bKeysStale = false;
        const std::unordered_map<std::u16string, size_t>& Keys() const;
    };

    void AddLine(std::u16string line);
    Section* FindSection(std::u16string_view section);
    const Section* FindSection(std::u16string_view section) const;
    // The section, appended with its header when the document has none.
    Section* FindOrAddSection(std::u16string_view section);

    Encoding m_encoding = Encoding::Utf8;
    std::vector<Section> m_sections;  // [0] is the preamble before any header
    std::unordered_map<std::u16string, size_t> m_sectionIndex;  // upper-case name
};
