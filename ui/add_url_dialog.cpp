#include "ui/add_url_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell_paths.h"
#include "app/translate.h"
#include "ui/message_box.h"

std::vector<std::u16string> XH_SplitURLLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        const bool last = end == std::u16string_view::npos;
        if (last) {
            end = text.size();
        }
        std::u16string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() != u'\r' && line.front() != u'\n') {
            lines.emplace_back(line);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

int XH_FindInvalidURLLine(const std::vector<std::u16string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!XH_IsHttpURL(lines[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString XH_InvalidURLMessage(int lineNumber, const std::u16string& line) {
    return XH_Format(XH_Tr("Line %d: %s is not a correct URL. please input again."),
                     {QString::number(lineNumber), QString::fromStdU16String(line)});
}

CXH_AddURL::CXH_AddURL(int32_t* bStartNow, QWidget* parent)
    : QDialog(parent), m_pStartNow(bStartNow) {
    setWindowTitle(XH_Tr("Add URL(s)"));

    auto* group = new QGroupBox(XH_Tr("Add URL(s) for converting"), this);
    auto* icon = new QLabel(group);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/add-url.svg")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* instruction = new QLabel(
        XH_Tr("Type the &URL per line for converting. Example:") +
            QStringLiteral("\nhttps://www.example.com/\nhttp://www.example.org/news.html"),
        group);
    m_pEdit = new QPlainTextEdit(group);
    m_pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pEdit->setTabChangesFocus(true);
    m_pEdit->setMinimumSize(420, 160);
    instruction->setBuddy(m_pEdit);
    m_pStartBox = new QCheckBox(XH_Tr("&Start convert immediately "), group);
    m_pStartBox->setChecked(m_pStartNow && *m_pStartNow != 0);

    auto* grid = new QGridLayout(group);
    grid->addWidget(icon, 0, 0);
    grid->addWidget(instruction, 0, 1);
    grid->addWidget(m_pEdit, 1, 0, 1, 2);
    grid->addWidget(m_pStartBox, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(XH_Tr("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(XH_Tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CXH_AddURL::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CXH_AddURL::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    m_pEdit->setFocus();
}

void CXH_AddURL::accept() {
    const std::u16string text = m_pEdit->toPlainText().toStdU16String();
    if (text.empty()) {
        return;
    }
    std::vector<std::u16string> lines = XH_SplitURLLines(text);
    const int bad = XH_FindInvalidURLLine(lines);
    if (bad >= 0) {
        XH_ShowWarning(this, XH_InvalidURLMessage(bad + 1, lines[bad]));
        return;
    }
    m_lines = std::move(lines);
    if (m_pStartNow) {
        *m_pStartNow = m_pStartBox->isChecked() ? 1 : 0;
    }
    QDialog::accept();
}
