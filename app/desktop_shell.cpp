#include "app/desktop_shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>

#include "app/shell_paths.h"

bool XH_OpenURL(std::u16string_view target) {
    if (target.empty()) {
        return false;
    }
    const QString text = QString::fromStdU16String(std::u16string(target));
    const QUrl url = XH_IsHttpURL(target) ? QUrl(text) : QUrl::fromLocalFile(text);
    if (!url.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool XH_SetClipboardText(std::u16string_view text, size_t length) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    if (length != 0 && length < text.size()) {
        text = text.substr(0, length);
    }
    const QString wanted = QString::fromStdU16String(std::u16string(text));
    clipboard->setText(wanted);
    return clipboard->text() == wanted;
}

QString XH_FileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        if (name.isEmpty()) {
            break;  // the "||" that ends the list
        }
        const qsizetype open = name.indexOf(u'(');
        if (open > 0) {
            name = name.left(open).trimmed();
        }
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            if (!pattern.trimmed().isEmpty()) {
                patterns << pattern.trimmed();
            }
        }
        filters << name + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}
