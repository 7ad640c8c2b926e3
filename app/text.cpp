#include "app/text.h"

#include <locale.h>
#include <wctype.h>

namespace {

// Each byte that does not begin a valid sequence becomes U+FFFD, or with
// `escapeBase` set, escapeBase + the byte.
std::u16string DecodeUtf8(std::string_view text, char16_t escapeBase) {
    static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = escapeBase != 0 ? escapeBase + c : 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            size_t need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            char32_t v = c & (0x3F >> need);
            bool ok = i + need < n;
            for (size_t k = 1; ok && k <= need; ++k) {
                unsigned char cc = static_cast<unsigned char>(text[i + k]);
                ok = (cc & 0xC0) == 0x80;
                v = (v << 6) | (cc & 0x3F);
            }
            // Reject overlong forms, surrogates and values past U+10FFFF.
            if (ok && v >= kMinimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = need + 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace

std::u16string XH_Utf8ToUtf16(std::string_view text) {
    return DecodeUtf8(text, 0);
}

std::u16string XH_Utf8ToUtf16KeepingBytes(std::string_view text, char16_t escapeBase) {
    return DecodeUtf8(text, escapeBase);
}

std::string XH_Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool XH_HasUtf16LeBom(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::u16string XH_Utf16LeToUtf16(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

std::string XH_Utf16ToUtf16LeFile(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(2 + 2 * text.size());
    bytes.append("\xFF\xFE", 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

namespace {

// A locale object of its own: the case mapping must not depend on (or
// race with) the process locale.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

}  // namespace

char16_t XH_ToUpper(char16_t c) {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return c;
    }
    wint_t up = towupper_l(static_cast<wint_t>(c), CaseLocale());
    return up <= 0xFFFF ? static_cast<char16_t>(up) : c;
}

std::u16string XH_ToUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = XH_ToUpper(c);
    }
    return out;
}

size_t XH_FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from) {
    if (needle.empty()) {
        return from <= haystack.size() ? from : std::u16string::npos;
    }
    if (haystack.size() < needle.size()) {
        return std::u16string::npos;
    }
    const char16_t first = XH_ToUpper(needle[0]);
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        if (XH_ToUpper(haystack[i]) != first) {
            continue;
        }
        size_t k = 1;
        while (k < needle.size() && XH_ToUpper(haystack[i + k]) == XH_ToUpper(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return i;
        }
    }
    return std::u16string::npos;
}

bool XH_EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (XH_ToUpper(a[i]) != XH_ToUpper(b[i])) {
            return false;
        }
    }
    return true;
}

size_t XH_StrLen(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n]) {
            ++n;
        }
    }
    return n;
}

size_t XH_StrCopy(char16_t* buffer, size_t size, std::u16string_view src) {
    if (!buffer || size == 0) {
        return 0;
    }
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = src[i];
    }
    buffer[n] = 0;
    return n;
}

bool XH_ParseDecimal(std::string_view text, uint32_t max, uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(v);
    return true;
}
