#include "ui/same_ask_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/translate.h"
#include "ui/string_table.h"
#include "ui/task_items.h"

namespace {

// Room for the existing task's text; a longer one is shortened in the middle
// and shown whole as the tool tip.
constexpr int kTextWidth = 440;

}  // namespace

CXH_SameAsk::CXH_SameAsk(uint32_t kind, const std::u16string& existing, QWidget* parent)
    : QDialog(parent), m_uiAnswer(XH_ANSWER_REPLACE) {
    setWindowTitle(XH_Tr("Add HTML Files"));

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side));
    icon->setAlignment(Qt::AlignTop);
    auto* question =
        new QLabel(XH_LoadString(kind == XH_KIND_FILE ? XH_IDS_SAME_FILE : XH_IDS_SAME_URL), this);
    const QString full = QString::fromStdU16String(existing);
    auto* text = new QLabel(this);
    text->setText(QFontMetrics(text->font()).elidedText(full, Qt::ElideMiddle, kTextWidth));
    text->setToolTip(full);
    text->setMinimumWidth(kTextWidth);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pApplyBox = new QCheckBox(XH_Tr("Do this for next conflicts"), this);

    auto* replace = new QPushButton(XH_Tr("Replace"), this);
    auto* skip = new QPushButton(XH_Tr("Skip"), this);
    auto* cancel = new QPushButton(XH_Tr("Cancel"), this);
    replace->setDefault(true);
    connect(replace, &QPushButton::clicked, this, [this] { Answer(XH_ANSWER_REPLACE); });
    connect(skip, &QPushButton::clicked, this, [this] { Answer(XH_ANSWER_SKIP); });
    connect(cancel, &QPushButton::clicked, this, [this] { Answer(XH_ANSWER_CANCEL); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(replace);
    buttons->addWidget(skip);
    buttons->addWidget(cancel);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(question, 0, 1);
    grid->addWidget(text, 1, 1);
    grid->addWidget(m_pApplyBox, 2, 1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setFixedSize(sizeHint());
    replace->setFocus();
}

void CXH_SameAsk::Answer(uint32_t answer) {
    m_uiAnswer = answer;
    m_bApplyToAll = m_pApplyBox->isChecked();
    if (answer == XH_ANSWER_CANCEL) {
        QDialog::reject();
    } else {
        QDialog::accept();
    }
}

void CXH_SameAsk::reject() {
    Answer(XH_ANSWER_CANCEL);
}
