#include "app/url_info.h"

#include <charconv>
#include <cstring>
#include <set>
#include <utility>

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"

namespace {

constexpr char kMagic[4] = {'K', 'I', 'V', 'U'};

uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void AppendLe32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

bool ParseId(std::string_view text, uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The next field separated by blanks; the view is moved past it.
std::string_view NextField(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    size_t end = line.find_first_of(" \t", start);
    std::string_view field = line.substr(start, end == std::string_view::npos ? end : end - start);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    return field;
}

}  // namespace

// Rotating the bits by three and flipping every other one changes every
// byte, keeps the transform a bijection and needs no key.
uint8_t XH_ScrambleByte(uint8_t plain) {
    return static_cast<uint8_t>(((plain << 3) | (plain >> 5)) ^ 0x55);
}

uint8_t XH_UnscrambleByte(uint8_t scrambled) {
    const uint8_t rotated = scrambled ^ 0x55;
    return static_cast<uint8_t>((rotated >> 3) | (rotated << 5));
}

bool CXH_URLInfo::ReadUrlInfo(const char16_t* path) {
    m_zpItems.clear();
    const std::u16string pathText = path ? path : u"";
    XH_Trace("ReadUrlInfo from %s\r\n", XH_U8(pathText).c_str());
    std::string bytes;
    if (!XH_ReadFile(XH_NativePath(pathText), bytes)) {
        XH_Trace("\t_tfopen_s failed.\r\n");
        return false;
    }
    return ParseUrlInfo(bytes);
}

bool CXH_URLInfo::ParseUrlInfo(std::string_view bytes) {
    m_zpItems.clear();
    bool ok = false;
    if (bytes.size() >= 8) {
        XH_Trace("\tread head\r\n");
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
        const uint32_t count = ReadLe32(head + 4);
        if (std::memcmp(head, kMagic, 4) == 0 && count != 0) {
            XH_Trace("\tcheck head ok. count=%d\r\n", static_cast<int>(count));
            // The count is checked against the bytes there are before anything
            // is allocated for it, so a damaged count cannot ask for gigabytes.
            if ((bytes.size() - 8) / XH_URL_ITEM_BYTES >= count) {
                m_zpItems.resize(count);
                const auto* p = head + 8;
                for (XHSTRU_URL_ITEM& item : m_zpItems) {
                    unsigned char plain[XH_URL_ITEM_BYTES];
                    for (size_t i = 0; i < XH_URL_ITEM_BYTES; ++i) {
                        plain[i] = XH_UnscrambleByte(p[i]);
                    }
                    p += XH_URL_ITEM_BYTES;
                    item.uiLinkID = ReadLe32(plain);
                    item.uiLangID = ReadLe32(plain + 4);
                    for (size_t i = 0; i < XH_URL_TEXT_UNITS; ++i) {
                        item.tcaURL[i] =
                            static_cast<char16_t>(plain[8 + 2 * i] | plain[9 + 2 * i] << 8);
                    }
                    item.tcaURL[XH_URL_TEXT_UNITS - 1] = 0;
                }
                ok = true;
            }
        }
    }
    XH_Trace("\treturn: %d\r\n", ok ? 1 : 0);
    return ok;
}

const XHSTRU_URL_ITEM* CXH_URLInfo::GetUrlItem(uint32_t linkID, uint32_t langID) const {
    for (const XHSTRU_URL_ITEM& item : m_zpItems) {
        if (item.uiLinkID == linkID && item.uiLangID == langID) {
            return &item;
        }
    }
    XH_Trace(
        "[CXH_URLInfo] Can't find specify URL information item, we will use the English "
        "item...\r\n");
    for (const XHSTRU_URL_ITEM& item : m_zpItems) {
        if (item.uiLinkID == linkID && item.uiLangID == 1033) {
            return &item;
        }
    }
    XH_Trace("[CXH_URLInfo] Can't find any URL info!\r\n");
    return nullptr;
}

std::string XH_BuildUrlInfo(const std::vector<XHSTRU_URL_ITEM>& items) {
    std::string out(kMagic, 4);
    AppendLe32(out, static_cast<uint32_t>(items.size()));
    for (const XHSTRU_URL_ITEM& item : items) {
        std::string plain;
        AppendLe32(plain, item.uiLinkID);
        AppendLe32(plain, item.uiLangID);
        for (char16_t c : item.tcaURL) {
            plain.push_back(static_cast<char>(c & 0xFF));
            plain.push_back(static_cast<char>(c >> 8));
        }
        for (char c : plain) {
            out.push_back(static_cast<char>(XH_ScrambleByte(static_cast<uint8_t>(c))));
        }
    }
    return out;
}

bool XH_ParseUrlList(std::string_view list, std::vector<XHSTRU_URL_ITEM>& items,
                     std::string& error) {
    items.clear();
    std::set<std::pair<uint32_t, uint32_t>> seen;
    size_t lineNumber = 0;
    while (!list.empty()) {
        ++lineNumber;
        const size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        XHSTRU_URL_ITEM item{};
        if (!ParseId(NextField(line), item.uiLinkID) || !ParseId(NextField(line), item.uiLangID)) {
            error = where + "expected a link id and a language id";
            return false;
        }
        const size_t start = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t");
        if (start == std::string_view::npos) {
            error = where + "the text is missing";
            return false;
        }
        const std::u16string text = XH_Utf8ToUtf16(line.substr(start, last + 1 - start));
        if (text.size() >= XH_URL_TEXT_UNITS) {
            error = where + "the text is longer than 255 characters";
            return false;
        }
        if (!seen.insert({item.uiLinkID, item.uiLangID}).second) {
            error = where + "link " + std::to_string(item.uiLinkID) + " repeats for language " +
                    std::to_string(item.uiLangID);
            return false;
        }
        XH_StrCopy(item.tcaURL, XH_URL_TEXT_UNITS, text);
        items.push_back(item);
    }
    if (items.empty()) {
        error = "the list has no item";
        return false;
    }
    return true;
}
