#include "imaging/image_error.h"

#include <utility>

#include "app/text.h"
#include "app/trace.h"

namespace {

// Cuts a text to at most `limit` code units without splitting a surrogate pair.
void CutText(std::u16string& text, size_t limit) {
    if (text.size() <= limit) {
        return;
    }
    size_t keep = limit;
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    text.resize(keep);
}

}  // namespace

CXGL_TextException::CXGL_TextException(int32_t code, std::u16string text)
    : m_iCode(code), m_tcpText(std::move(text)) {}

void ThrowImageError(int32_t code, std::u16string_view message) {
    std::u16string text = u"Decording Image Error: \n\n";
    text += message;
    text += u"\n";
    CutText(text, 255);
    XH_TraceLevel(0, "%s", XH_U8(text).c_str());
    throw CXGL_TextException(code, std::move(text));
}

std::u16string XH_OpeningFileFailedText(std::u16string_view fileName) {
    std::u16string name(fileName);
    CutText(name, 300);
    return u"Opening file " + name + u" failed.";
}
