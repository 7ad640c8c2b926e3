#include "ui/set_converter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "app/translate.h"
#include "ui/option_controls.h"

namespace {

// The threads field: the arrows and arrow keys step within 1..10, while the
// user may still type any number, which OK then checks with a message
// instead of silently taking the nearest allowed value.
class CThreadSpin : public QSpinBox {
public:
    CThreadSpin() {
        setRange(0, 999999999);
        setGroupSeparatorShown(false);
    }
    void stepBy(int steps) override {
        setValue(std::clamp(value() + steps, static_cast<int>(XH_MIN_THREADS),
                            static_cast<int>(XH_MAX_THREADS)));
        selectAll();
    }

protected:
    StepEnabled stepEnabled() const override {
        StepEnabled enabled = StepNone;
        if (value() < static_cast<int>(XH_MAX_THREADS)) {
            enabled |= StepUpEnabled;
        }
        if (value() > static_cast<int>(XH_MIN_THREADS)) {
            enabled |= StepDownEnabled;
        }
        return enabled;
    }
};

}  // namespace

CXH_SetConverter::CXH_SetConverter(const XHSTRU_SETTINGS* settings, QWidget* parent)
    : CXH_PropertyPage(parent), m_pSettings(settings) {
    QGridLayout* grid = MakeGroup(XH_Tr("Converter"), QStringLiteral(":/options/converter.svg"));
    auto* threadsLabel = new QLabel(XH_Tr("&Threads: "));
    m_pThreads = new CThreadSpin;
    auto* delayLabel = new QLabel(XH_Tr("&Delay time:"));
    m_pDelay = XH_NewNumberEdit();
    auto* delayUnit = new QLabel(XH_Tr("milliseconds "));
    auto* settleLabel = new QLabel(XH_Tr("&Settle after loading:"));
    m_pSettle = new QComboBox;
    XH_FillChoices(m_pSettle, XH_SettleChoices());
    threadsLabel->setBuddy(m_pThreads);
    delayLabel->setBuddy(m_pDelay);
    settleLabel->setBuddy(m_pSettle);

    grid->addWidget(threadsLabel, 0, 1);
    grid->addWidget(m_pThreads, 0, 2);
    grid->addWidget(delayLabel, 1, 1);
    grid->addWidget(m_pDelay, 1, 2);
    grid->addWidget(delayUnit, 1, 3);
    grid->addWidget(settleLabel, 2, 1);
    grid->addWidget(m_pSettle, 2, 2, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);
}

void CXH_SetConverter::OnInitDialog() {
    m_zConvert = m_pSettings->zConvert;
    m_pThreads->setValue(static_cast<int>(std::min<uint32_t>(m_zConvert.uiMaxThreads, 999999999)));
    XH_SetNumber(m_pDelay, m_zConvert.uiDelayTime);
    // A value no item carries (an edited file) shows as the fixed pause,
    // which is what a run does with it.
    XH_SelectChoice(m_pSettle, m_zConvert.uiSettle == XH_SETTLE_QUIET
                                   ? static_cast<int32_t>(XH_SETTLE_QUIET)
                                   : static_cast<int32_t>(XH_SETTLE_FIXED));
}

bool CXH_SetConverter::ValidateAndStore() {
    QString threads = m_pThreads->cleanText();
    if (!XH_IsNumberInRange(threads, XH_MIN_THREADS, XH_MAX_THREADS)) {
        ShowError(XH_Tr("Please enter an integer between 1 and 10."), m_pThreads);
        return false;
    }
    m_zConvert.uiMaxThreads = XH_ReadNumber(threads);
    m_zConvert.uiDelayTime = XH_ReadNumber(m_pDelay->text());
    m_zConvert.uiSettle = static_cast<uint32_t>(XH_SelectedChoice(m_pSettle, XH_SETTLE_FIXED));
    return true;
}
