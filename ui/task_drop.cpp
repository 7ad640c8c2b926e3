#include "ui/task_drop.h"

#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/task_inputs.h"
#include "engine/task_list_file.h"
#include "ui/task_items.h"

namespace {

bool IsListFile(std::u16string_view path) {
    return XH_GetFileExtension(path) == u".URLLIST";
}

}  // namespace

std::vector<XHSTRU_NEW_TASK> XH_NewTasks(const std::vector<std::u16string>& texts, uint32_t kind,
                                         uint32_t status) {
    std::vector<XHSTRU_NEW_TASK> tasks;
    tasks.reserve(texts.size());
    for (const std::u16string& text : texts) {
        tasks.push_back({text, kind, status});
    }
    return tasks;
}

std::vector<XHSTRU_NEW_TASK> XH_TasksFromDrop(const QMimeData& data, bool bStartNow) {
    // Files and links dragged from a file manager or a browser come as URLs;
    // a selected address dragged from a text comes as text.
    QStringList items;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (url.isLocalFile()) {
                items << url.toLocalFile();
            } else if (url.scheme() == u"http" || url.scheme() == u"https") {
                items << url.toString();
            }
        }
    } else if (data.hasText()) {
        for (const QString& line : data.text().split(u'\n', Qt::SkipEmptyParts)) {
            items << line.trimmed();
        }
    }

    std::vector<XHSTRU_NEW_TASK> tasks;
    const uint32_t urlStatus = bStartNow ? XHSTATUS_WAITING : XHSTATUS_READY;
    for (const QString& item : items) {
        const std::u16string text = item.toStdU16String();
        if (XH_IsHttpURL(text)) {
            tasks.push_back({text, XH_KIND_URL, urlStatus});
        } else if (IsListFile(text)) {
            std::vector<std::u16string> lines;
            ReadURLListFile(text, lines);
            for (std::u16string& line : lines) {
                tasks.push_back({std::move(line), XH_KIND_URL, XHSTATUS_READY});
            }
        } else {
            CXH_TaskInputs page(false);
            if (page.AddText(text)) {
                tasks.push_back({page.GetTexts().front(), XH_KIND_FILE, XHSTATUS_WAITING});
            }
        }
    }
    return tasks;
}
