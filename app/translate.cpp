#include "app/translate.h"

#include <utility>

namespace {
XH_Translator& Translator() {
    static XH_Translator translator;
    return translator;
}
}  // namespace

void XH_SetTranslator(XH_Translator translator) {
    Translator() = std::move(translator);
}

QString XH_Tr(const char* english) {
    const QString text = QString::fromUtf8(english);
    if (!Translator()) {
        return text;
    }
    const std::u16string translated = Translator()(text.toStdU16String());
    return QString::fromStdU16String(translated);
}
