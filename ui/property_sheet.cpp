#include "ui/property_sheet.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/translate.h"
#include "ui/message_box.h"

CXH_PropertyPage::CXH_PropertyPage(QWidget* parent) : QWidget(parent) {}

bool CXH_PropertyPage::ValidateAndStore() {
    return false;
}

void CXH_PropertyPage::ShowError(const QString& text, QWidget* focus) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sheet = dynamic_cast<CXH_Sheet*>(w)) {
            sheet->SetActivePage(this);
            break;
        }
    }
    if (focus) {
        focus->setFocus();
    }
    XH_ShowError(this, text);
}

QGridLayout* CXH_PropertyPage::MakeGroup(const QString& title, const QString& icon) {
    auto* group = new QGroupBox(title, this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    auto* picture = new QLabel(group);
    picture->setPixmap(QIcon(icon).pixmap(32, 32));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(picture, 0, 0, -1, 1, Qt::AlignTop);
    grid->setColumnMinimumWidth(0, 40);
    return grid;
}

void CXH_PropertyPage::showEvent(QShowEvent* event) {
    if (!m_bInitialized) {
        OnInitDialog();
        m_bInitialized = true;
    }
    QWidget::showEvent(event);
}

CXH_Sheet::CXH_Sheet(const QString& title, QWidget* parent)
    : QDialog(parent),
      m_pTabs(new QTabWidget(this)),
      m_pButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(title);
    m_pButtons->button(QDialogButtonBox::Ok)->setText(XH_Tr("OK"));
    m_pButtons->button(QDialogButtonBox::Cancel)->setText(XH_Tr("Cancel"));
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &CXH_Sheet::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &CXH_Sheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pButtons);
}

void CXH_Sheet::AddPage(CXH_PropertyPage* page, const QString& caption) {
    m_pTabs->addTab(page, caption);
    m_pages.push_back(page);
}

void CXH_Sheet::SetActivePage(CXH_PropertyPage* page) {
    m_pTabs->setCurrentWidget(page);
}

CXH_PropertyPage* CXH_Sheet::GetActivePage() const {
    return static_cast<CXH_PropertyPage*>(m_pTabs->currentWidget());
}

void CXH_Sheet::accept() {
    for (CXH_PropertyPage* page : m_pages) {
        if (page->IsInitialized() && !page->ValidateAndStore()) {
            SetActivePage(page);
            return;
        }
    }
    QDialog::accept();
}
