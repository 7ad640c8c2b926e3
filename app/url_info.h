// The link table "setup.auf": the addresses and documents behind the Help
// menu, one per link and language.
//
// The file is binary: the magic "KIVU", an item count (32-bit little-endian,
// not 0), then the items, each byte scrambled on its own by a keyless
// transform. An item is a 32-bit link id, a 32-bit language id and a
// terminated text of 256 UTF-16 code units, all little-endian: 520 bytes.
// The build writes the file from a readable list (resources/links.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t XH_URL_TEXT_UNITS = 256;
inline constexpr size_t XH_URL_ITEM_BYTES = 8 + 2 * XH_URL_TEXT_UNITS;

struct XHSTRU_URL_ITEM {
    uint32_t uiLinkID;
    uint32_t uiLangID;
    char16_t tcaURL[XH_URL_TEXT_UNITS];
};

class CXH_URLInfo {
public:
    // Reads the file; on any failure (missing, wrong magic, no items, short)
    // the table is left empty and false is returned.
    bool ReadUrlInfo(const char16_t* path);
    // The same from the file's bytes.
    bool ParseUrlInfo(std::string_view bytes);

    // The item for the link in the language, else the link's US English item,
    // else nullptr.
    const XHSTRU_URL_ITEM* GetUrlItem(uint32_t linkID, uint32_t langID) const;
    size_t GetCount() const { return m_zpItems.size(); }

private:
    std::vector<XHSTRU_URL_ITEM> m_zpItems;
};

// The transform of one byte and its inverse.
uint8_t XH_ScrambleByte(uint8_t plain);
uint8_t XH_UnscrambleByte(uint8_t scrambled);

// The bytes of a link table holding the items.
std::string XH_BuildUrlInfo(const std::vector<XHSTRU_URL_ITEM>& items);

// Reads the readable list: one item a line, "link-id language-id text"
// separated by blanks (ids in decimal or with 0x in hexadecimal), the text
// running to the end of the line; blank lines and lines starting with "#"
// are skipped. False with a message naming the line when a line is bad, a
// text is longer than 255 characters, a link and language repeat, or the
// list has no item.
bool XH_ParseUrlList(std::string_view list, std::vector<XHSTRU_URL_ITEM>& items,
                     std::string& error);
