#include "settings/ini_store.h"

#include "app/file_io.h"
#include "app/text.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// "[name]" with optional blanks around; returns false for any other line.
bool ParseHeader(std::u16string_view line, std::u16string& name) {
    std::u16string_view t = Trim(line);
    if (t.size() < 2 || t.front() != u'[') {
        return false;
    }
    size_t close = t.find(u']');
    if (close == std::u16string_view::npos) {
        return false;
    }
    name.assign(Trim(t.substr(1, close - 1)));
    return true;
}

// "key=value"; comment lines and lines without "=" are not keys.
bool ParseKey(std::u16string_view line, std::u16string_view& key, std::u16string_view& value) {
    std::u16string_view t = Trim(line);
    if (t.empty() || t.front() == u';') {
        return false;
    }
    size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) {
        return false;
    }
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

bool IsBlankLine(std::u16string_view line) {
    return Trim(line).empty();
}

// A file that is not all UTF-8 was written in some 8-bit code page. Its
// bytes that are not part of a UTF-8 sequence are kept as the code units
// U+DC80..U+DCFF, which no UTF-8 text decodes to, and turned back into the
// same bytes when the file is written: the lines the program did not change
// keep their bytes whatever the code page was.
constexpr char16_t kByteEscape = 0xDC00;

std::string EncodeKeepingBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t run = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool escaped =
            i < text.size() && text[i] >= kByteEscape + 0x80 && text[i] <= kByteEscape + 0xFF;
        if (i == text.size() || escaped) {
            out += XH_Utf16ToUtf8(text.substr(run, i - run));
            if (escaped) {
                out.push_back(static_cast<char>(text[i] - kByteEscape));
            }
            run = i + 1;
        }
    }
    return out;
}

}  // namespace

void CXH_IniDocument::AddLine(std::u16string line) {
    std::u16string name;
    if (ParseHeader(line, name)) {
        m_sections.push_back(Section{std::move(line), {}, {}, true});
        m_sectionIndex.emplace(XH_ToUpper(name), m_sections.size() - 1);
        return;
    }
    m_sections.back().lines.push_back(std::move(line));
}

void CXH_IniDocument::ForEachKey(
    std::u16string_view section,
    const std::function<void(std::u16string_view key, std::u16string_view value)>& visit) const {
    const Section* sec = FindSection(section);
    if (!sec) {
        return;
    }
    for (const std::u16string& line : sec->lines) {
        std::u16string_view key, value;
        if (ParseKey(line, key, value)) {
            visit(key, value);
        }
    }
}

const std::unordered_map<std::u16string, size_t>& CXH_IniDocument::Section::Keys() const {
    if (bKeysStale) {
        bKeysStale = false;
        keys.clear();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::u16string_view key, value;
            if (ParseKey(lines[i], key, value)) {
                keys.emplace(XH_ToUpper(key), i);
            }
        }
    }
    return keys;
}

void CXH_IniDocument::ReplaceSection(std::u16string_view section,
                                     std::vector<std::u16string> lines) {
    Section* sec = FindOrAddSection(section);
    sec->lines = std::move(lines);
    sec->keys.clear();
    sec->bKeysStale = true;
}

void CXH_IniDocument::Parse(std::string_view bytes) {
    m_sections.clear();
    m_sectionIndex.clear();
    m_sections.push_back(Section{{}, {}, {}, true});

    std::u16string text;
    if (XH_HasUtf16LeBom(bytes)) {
        m_encoding = Encoding::Utf16Le;
        text = XH_Utf16LeToUtf16(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        m_encoding = Encoding::Utf8Bom;
        text = XH_Utf8ToUtf16KeepingBytes(bytes.substr(3), kByteEscape);
    } else {
        m_encoding = Encoding::Utf8;
        text = XH_Utf8ToUtf16KeepingBytes(bytes, kByteEscape);
    }

    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find(u'\n', start);
        size_t end = nl == std::u16string::npos ? text.size() : nl;
        size_t stop = end;
        if (stop > start && text[stop - 1] == u'\r') {
            --stop;
        }
        AddLine(text.substr(start, stop - start));
        start = nl == std::u16string::npos ? text.size() : nl + 1;
    }
}

bool CXH_IniDocument::Load(const std::string& path) {
    std::string bytes;
    const bool ok = XH_ReadFile(path, bytes);
    Parse(bytes);
    return ok;
}

std::string CXH_IniDocument::Serialize() const {
    std::u16string text;
    for (const Section& sec : m_sections) {
        if (&sec != &m_sections.front()) {
            text += sec.header;
            text += u"\r\n";
        }
        for (const std::u16string& line : sec.lines) {
            text += line;
            text += u"\r\n";
        }
    }
    if (m_encoding == Encoding::Utf16Le) {
        return XH_Utf16ToUtf16LeFile(text);
    }
    std::string out = m_encoding == Encoding::Utf8Bom ? "\xEF\xBB\xBF" : "";
    out += EncodeKeepingBytes(text);
    return out;
}

bool CXH_IniDocument::Save(const std::string& path) const {
    return XH_WriteFileAtomically(path, Serialize());
}

const CXH_IniDocument::Section* CXH_IniDocument::FindSection(std::u16string_view section) const {
    auto it = m_sectionIndex.find(XH_ToUpper(Trim(section)));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

CXH_IniDocument::Section* CXH_IniDocument::FindSection(std::u16string_view section) {
    auto it = m_sectionIndex.find(XH_ToUpper(Trim(section)));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

CXH_IniDocument::Section* CXH_IniDocument::FindOrAddSection(std::u16string_view section) {
    if (Section* sec = FindSection(section)) {
        return sec;
    }
    if (m_sections.empty()) {
        // The lines before the first header, empty in a new document.
        m_sections.push_back(Section{});
    }
    std::u16string header = u"[";
    header += Trim(section);
    header += u"]";
    m_sections.push_back(Section{std::move(header), {}, {}});
    m_sectionIndex.emplace(XH_ToUpper(Trim(section)), m_sections.size() - 1);
    return &m_sections.back();
}

std::optional<std::u16string> CXH_IniDocument::Get(std::u16string_view section,
                                                   std::u16string_view key) const {
    const Section* sec = FindSection(section);
    if (!sec) {
        return std::nullopt;
    }
    const auto& keys = sec->Keys();
    auto it = keys.find(XH_ToUpper(Trim(key)));
    if (it == keys.end()) {
        return std::nullopt;
    }
    std::u16string_view k, value;
    ParseKey(sec->lines[it->second], k, value);
    return std::u16string(value);
}

void CXH_IniDocument::Set(std::u16string_view section, std::u16string_view key,
                          std::u16string_view value) {
    std::u16string line;
    line.reserve(key.size() + 1 + value.size());
    line += Trim(key);
    line += u'=';
    line += value;

    Section* sec = FindOrAddSection(section);
    std::u16string upper = XH_ToUpper(Trim(key));
    auto it = sec->Keys().find(upper);
    if (it != sec->keys.end()) {
        sec->lines[it->second] = std::move(line);
        return;
    }
    // After the last line that is not blank, so the blank lines that separate
    // this section from the next stay where they are. Only blank lines move,
    // and they are never keys, so the key index stays valid.
    size_t pos = sec->lines.size();
    while (pos > 0 && IsBlankLine(sec->lines[pos - 1])) {
        --pos;
    }
    sec->lines.insert(sec->lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(line));
    sec->keys.emplace(std::move(upper), pos);
}
