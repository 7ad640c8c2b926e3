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

QString XH_Format(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const QChar after = i + 1 < format.size() ? format[i + 1] : QChar();
        if (c == u'%' && after == u'%') {
            out += u'%';
            ++i;
        } else if (c == u'%' && (after == u's' || after == u'd' || after == u'u') &&
                   next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
