#include "ui/option_controls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

void XH_FillChoices(QComboBox* list, const std::vector<XHSTRU_CHOICE>& choices) {
    for (const XHSTRU_CHOICE& choice : choices) {
        list->addItem(choice.tcpText, choice.iValue);
    }
}

void XH_SelectChoice(QComboBox* list, int32_t value) {
    list->setCurrentIndex(list->findData(value));
}

int32_t XH_SelectedChoice(const QComboBox* list, int32_t none) {
    QVariant data = list->currentData();
    return data.isValid() ? data.toInt() : none;
}

QLineEdit* XH_NewNumberEdit(uint32_t value) {
    auto* edit = new QLineEdit;
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    XH_SetNumber(edit, value);
    return edit;
}

void XH_SetNumber(QLineEdit* edit, uint32_t value) {
    edit->setText(QString::number(value));
}
