// Accessor of one profile (INI) file: the configuration file and the saved
// task list go through it.
//
// Outside a batch every operation works on the file itself: a read loads it,
// a write loads it, changes one key and writes it back atomically. Between
// BeginBatch and EndBatch the file is loaded once, reads and writes work on
// the copy in memory, and EndBatch writes the file once, so saving a whole
// record costs one write however many keys it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell_paths.h"

class CXH_IniDocument;

inline constexpr int XH_DIRECTION_LOAD = 1;
inline constexpr int XH_DIRECTION_SAVE = 2;

// A stored decimal as ReadInt reads it: the default when the text is empty or
// does not begin with a number.
int32_t XH_ParseIniInt(std::u16string_view text, int32_t def);

class CXH_IniFile {
public:
    CXH_IniFile();
    ~CXH_IniFile();
    CXH_IniFile(const CXH_IniFile&) = delete;
    CXH_IniFile& operator=(const CXH_IniFile&) = delete;

    // Binds the file (at most 259 characters of the path are kept); nullptr
    // unbinds it. Ends a pending batch without writing it.
    void SetFile(const char16_t* path);
    const char16_t* GetFile() const { return m_tcaFile; }

    // The key's value, or the default when the file, section or key is
    // missing; at most size - 1 characters, always terminated. Returns the
    // number of characters stored.
    size_t ReadString(const char16_t* section, const char16_t* key, const char16_t* def,
                      char16_t* buffer, size_t size);
    // The key's decimal value, or the default when the file, section or key is
    // missing, or when the value is empty or does not begin with a number
    // ("12px" reads as 12).
    int32_t ReadInt(const char16_t* section, const char16_t* key, int32_t def);
    bool WriteString(const char16_t* section, const char16_t* key, const char16_t* text);
    bool WriteInt(const char16_t* section, const char16_t* key, int32_t value);

    // Direction 1 reads into the buffer; any other direction writes it.
    size_t ExchangeString(char16_t* buffer, int direction, const char16_t* section,
                          const char16_t* key, const char16_t* def, size_t size);
    // Direction 1 reads into *value; any other direction writes it.
    void ExchangeInt(int32_t* value, int direction, const char16_t* section, const char16_t* key,
                     int32_t def);
    void ExchangeInt(uint32_t* value, int direction, const char16_t* section, const char16_t* key,
                     int32_t def);

    // Every key of the section in file order (see CXH_IniDocument::ForEachKey).
    void ForEachKey(
        const char16_t* section,
        const std::function<void(std::u16string_view key, std::u16string_view value)>& visit);

    void BeginBatch();
    // Writes the file if anything was written in the batch. Returns false
    // when that write failed.
    bool EndBatch();

private:
    CXH_IniDocument& Document();
    bool Commit();

    char16_t m_tcaFile[XH_MAX_PATH] = {};
    std::unique_ptr<CXH_IniDocument> m_batch;
    bool m_batchDirty = false;
};

// The program-wide accessor. Used on the user-interface thread only.
CXH_IniFile& XH_GetIniFile();
