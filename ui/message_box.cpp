#include "ui/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/translate.h"

void XH_ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, parent);
    box.addButton(XH_Tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}
