#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/translate.h"
#include "ui/string_table.h"

namespace {

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, XH_GetProgramName(), text, QMessageBox::NoButton, parent);
    box.addButton(XH_Tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

void XH_ShowError(QWidget* parent, const QString& text) {
    ShowMessage(parent, QMessageBox::Critical, text);
}

void XH_ShowWarning(QWidget* parent, const QString& text) {
    ShowMessage(parent, QMessageBox::Warning, text);
}

bool XH_AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, XH_GetProgramName(), text, QMessageBox::NoButton,
                    parent);
    QPushButton* yes = box.addButton(XH_Tr("&Yes"), QMessageBox::YesRole);
    box.addButton(XH_Tr("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}
