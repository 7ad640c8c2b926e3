#include "settings/ini_file.h"

#include <cstdlib>

#include "app/shell_paths.h"
#include "app/text.h"
#include "settings/ini_store.h"

CXH_IniFile::CXH_IniFile() = default;
CXH_IniFile::~CXH_IniFile() = default;

void CXH_IniFile::SetFile(const char16_t* path) {
    m_batch.reset();
    m_batchDirty = false;
    if (!path) {
        m_tcaFile[0] = 0;
        return;
    }
    XH_StrCopy(m_tcaFile, XH_MAX_PATH, path);
}

void CXH_IniFile::ForEachKey(
    const char16_t* section,
    const std::function<void(std::u16string_view key, std::u16string_view value)>& visit) {
    if (!section || !m_tcaFile[0]) {
        return;
    }
    if (m_batch) {
        m_batch->ForEachKey(section, visit);
        return;
    }
    CXH_IniDocument doc;
    doc.Load(XH_NativePath(m_tcaFile));
    doc.ForEachKey(section, visit);
}

void CXH_IniFile::BeginBatch() {
    m_batch = std::make_unique<CXH_IniDocument>();
    if (m_tcaFile[0]) {
        m_batch->Load(XH_NativePath(m_tcaFile));
    }
    m_batchDirty = false;
}

bool CXH_IniFile::EndBatch() {
    if (!m_batch) {
        return true;
    }
    bool ok = true;
    if (m_batchDirty) {
        ok = m_tcaFile[0] && m_batch->Save(XH_NativePath(m_tcaFile));
    }
    m_batch.reset();
    m_batchDirty = false;
    return ok;
}

size_t CXH_IniFile::ReadString(const char16_t* section, const char16_t* key, const char16_t* def,
                               char16_t* buffer, size_t size) {
    std::optional<std::u16string> value;
    if (section && key && m_tcaFile[0]) {
        if (m_batch) {
            value = m_batch->Get(section, key);
        } else {
            CXH_IniDocument doc;
            doc.Load(XH_NativePath(m_tcaFile));
            value = doc.Get(section, key);
        }
    }
    if (!value) {
        return XH_StrCopy(buffer, size, def ? std::u16string_view(def) : std::u16string_view());
    }
    return XH_StrCopy(buffer, size, *value);
}

int32_t CXH_IniFile::ReadInt(const char16_t* section, const char16_t* key, int32_t def) {
    // A marker no stored value can equal tells a missing key from a present one.
    static const char16_t kMissing[] = u"\x01missing";
    char16_t buffer[64];
    ReadString(section, key, kMissing, buffer, 64);
    if (std::u16string_view(buffer) == kMissing) {
        return def;
    }
    return XH_ParseIniInt(buffer, def);
}

int32_t XH_ParseIniInt(std::u16string_view text, int32_t def) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty value or one that is no number (a hand edit, a cut line)
    // gives the key's default, not 0: a thread count of 0 would never let a
    // task start.
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') {
        return def;
    }
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = (v * 10 + static_cast<uint64_t>(text[i] - u'0')) & 0xFFFFFFFFFFull;
    }
    // Wrap to 32 bits as the stored "%d" text of an unsigned field expects.
    uint32_t low = static_cast<uint32_t>(v);
    return static_cast<int32_t>(negative ? 0u - low : low);
}

bool CXH_IniFile::WriteString(const char16_t* section, const char16_t* key, const char16_t* text) {
    if (!section || !key || !m_tcaFile[0]) {
        return false;
    }
    std::u16string_view value = text ? std::u16string_view(text) : std::u16string_view();
    if (m_batch) {
        m_batch->Set(section, key, value);
        m_batchDirty = true;
        return true;
    }
    CXH_IniDocument doc;
    doc.Load(XH_NativePath(m_tcaFile));
    doc.Set(section, key, value);
    return doc.Save(XH_NativePath(m_tcaFile));
}

bool CXH_IniFile::WriteInt(const char16_t* section, const char16_t* key, int32_t value) {
    std::u16string text = XH_Utf8ToUtf16(std::to_string(value));
    return WriteString(section, key, text.c_str());
}

size_t CXH_IniFile::ExchangeString(char16_t* buffer, int direction, const char16_t* section,
                                   const char16_t* key, const char16_t* def, size_t size) {
    if (direction == XH_DIRECTION_LOAD) {
        return ReadString(section, key, def, buffer, size);
    }
    return WriteString(section, key, buffer) ? 1 : 0;
}

void CXH_IniFile::ExchangeInt(int32_t* value, int direction, const char16_t* section,
                              const char16_t* key, int32_t def) {
    if (direction == XH_DIRECTION_LOAD) {
        *value = ReadInt(section, key, def);
    } else {
        WriteInt(section, key, *value);
    }
}

void CXH_IniFile::ExchangeInt(uint32_t* value, int direction, const char16_t* section,
                              const char16_t* key, int32_t def) {
    int32_t v = static_cast<int32_t>(*value);
    ExchangeInt(&v, direction, section, key, def);
    *value = static_cast<uint32_t>(v);
}

CXH_IniFile& XH_GetIniFile() {
    static CXH_IniFile file;
    return file;
}
