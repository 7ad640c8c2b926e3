#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/translate.h"
#include "settings/settings.h"
#include "ui/browser_name.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_pVersion(new QLabel(this)), m_pBrowser(new QLabel(this)) {
    setWindowTitle(XH_Tr("About Rastermill"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/org.pageloom.Pageloom.svg")).pixmap(64, 64));
    auto* name = new QLabel(XH_Tr("Rastermill"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    name->setFont(bold);
    m_pVersion->setText(
        XH_Format(XH_Tr("Version %s"), {QString::fromStdU16String(XH_GetVersionText())}));
    XH_ShowBrowserName(this, [this](const QString& browser) {
        m_pBrowser->setText(XH_Format(XH_Tr("Pages are rendered by %s."), {browser}));
    });

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(XH_Tr("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(m_pVersion, 1, 1);
    grid->addWidget(m_pBrowser, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}
