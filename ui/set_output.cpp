#include "ui/set_output.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/folder_dialog.h"
#include "app/text.h"
#include "app/translate.h"
#include "ui/option_controls.h"
#include "ui/string_table.h"

CXH_SetOutput::CXH_SetOutput(const XHSTRU_SETTINGS* settings, QWidget* parent)
    : CXH_PropertyPage(parent), m_pSettings(settings) {
    QGridLayout* grid = MakeGroup(XH_Tr("Folder Setting"), QStringLiteral(":/options/output.svg"));
    auto* folderLabel = new QLabel(XH_Tr("&File save folder: "));
    m_pFolder = new QLineEdit;
    m_pFolder->setMaxLength(XH_MAX_PATH - 1);
    m_pFolder->setMinimumWidth(320);
    folderLabel->setBuddy(m_pFolder);
    m_pBrowse = new QPushButton(XH_Tr("&Browse"));
    m_pOpenFolder = new QCheckBox(XH_Tr("&Open folder when completed"));
    auto* ruleLabel = new QLabel(XH_Tr("File name &template:"));
    m_pNameRule = new QComboBox;
    ruleLabel->setBuddy(m_pNameRule);
    m_pReset = new QPushButton(XH_Tr("&Reset"));
    m_pExample = new QLabel(XH_Tr("Example: "));
    m_pOverwrite = new QCheckBox(XH_Tr("If the file already &exists, overwrites existing file."));
    m_pOpenFile = new QCheckBox(XH_Tr("Open image when &completed"));

    grid->addWidget(folderLabel, 0, 1, 1, 2);
    grid->addWidget(m_pFolder, 1, 1);
    grid->addWidget(m_pBrowse, 1, 2);
    grid->addWidget(m_pOpenFolder, 2, 1, 1, 2);
    grid->addWidget(ruleLabel, 3, 1, 1, 2);
    grid->addWidget(m_pNameRule, 4, 1);
    grid->addWidget(m_pReset, 4, 2);
    grid->addWidget(m_pExample, 5, 1, 1, 2);
    grid->addWidget(m_pOverwrite, 6, 1, 1, 2);
    grid->addWidget(m_pOpenFile, 7, 1, 1, 2);
    grid->setRowStretch(8, 1);

    XH_FillChoices(m_pNameRule, XH_NameRuleChoices());
    connect(m_pBrowse, &QPushButton::clicked, this, &CXH_SetOutput::Browse);
    connect(m_pReset, &QPushButton::clicked, this, &CXH_SetOutput::Reset);
    connect(m_pNameRule, &QComboBox::currentIndexChanged, this, &CXH_SetOutput::RefreshExample);
    connect(m_pFolder, &QLineEdit::textChanged, this, &CXH_SetOutput::RefreshExample);
}

void CXH_SetOutput::OnInitDialog() {
    m_zOutput = m_pSettings->zOutput;
    m_pFolder->setText(QString::fromStdU16String(m_zOutput.tcaFolder));
    m_pOpenFolder->setChecked(m_zOutput.bOpenFolder != 0);
    XH_SelectChoice(m_pNameRule, static_cast<int32_t>(m_zOutput.uiNameRule));
    m_pOverwrite->setChecked(m_zOutput.bOverwrite != 0);
    m_pOpenFile->setChecked(m_zOutput.bOpenFile != 0);
    RefreshExample();
}

uint32_t CXH_SetOutput::SelectedRule() const {
    // No selection (a rule only an edited file can hold) keeps the stored one.
    return static_cast<uint32_t>(
        XH_SelectedChoice(m_pNameRule, static_cast<int32_t>(m_zOutput.uiNameRule)));
}

void CXH_SetOutput::RefreshExample() {
    uint32_t rule = SelectedRule();
    m_pReset->setEnabled(XH_IsResetEnabled(rule));
    // The example names the whole path, so the user sees the folder the
    // files go into; a long one is shortened in the middle, in full in the
    // tool tip.
    const QString example = XH_NameRuleExample(
        rule, m_zOutput.uiNumberPos, static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch()),
        XH_OutputFolderText(m_pFolder->text().trimmed()));
    const int width = std::max(m_pFolder->width() + m_pBrowse->width(), m_pFolder->minimumWidth());
    m_pExample->setText(m_pExample->fontMetrics().elidedText(example, Qt::ElideMiddle, width));
    m_pExample->setToolTip(example);
}

void CXH_SetOutput::Reset() {
    m_zOutput.uiNumberPos = 0;
    m_bNumberReset = true;
    RefreshExample();
}

void CXH_SetOutput::Browse() {
    const QString prompt = XH_LoadString(XH_IDS_CHOOSE_FOLDER);
    if (prompt.isEmpty()) {
        return;
    }
    CFolderDialog dialog(m_pFolder->text(), this, prompt);
    if (dialog.DoModal() == 1) {
        m_pFolder->setText(dialog.GetFolderPath());
    }
}

bool CXH_SetOutput::ValidateAndStore() {
    // The folder is stored with its separator: without one the file names
    // would be put beside it, as names starting with its last part.
    const QString folder = XH_OutputFolderText(m_pFolder->text());
    XH_StrCopy(m_zOutput.tcaFolder, XH_MAX_PATH, folder.toStdU16String());
    if (!XH_MakeOutputFolder(folder)) {
        ShowError(XH_Tr("The folder name is invalid. Please enter an valid folder."), m_pFolder);
        return false;
    }
    m_zOutput.bOpenFolder = m_pOpenFolder->isChecked() ? 1 : 0;
    m_zOutput.uiNameRule = SelectedRule();
    m_zOutput.bOverwrite = m_pOverwrite->isChecked() ? 1 : 0;
    m_zOutput.bOpenFile = m_pOpenFile->isChecked() ? 1 : 0;
    return true;
}

void CXH_SetOutput::CopyBack(XHSTRU_SETTINGS* settings) const {
    XHSTRU_OUTPUT_SETTINGS output = m_zOutput;
    if (!m_bNumberReset) {
        output.uiNumberPos = settings->zOutput.uiNumberPos;
    }
    // The page does not edit the list file; Save List and Load List do.
    XH_StrCopy(output.tcaListFile, XH_MAX_PATH, settings->zOutput.tcaListFile);
    settings->zOutput = output;
}
