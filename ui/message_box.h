// Message boxes of the windows: the program's name as caption and the icon
// the situation calls for.
#pragma once

#include <QString>

class QWidget;

// An error the user must correct (error icon, OK button).
void XH_ShowError(QWidget* parent, const QString& text);
// Input the program cannot take (warning icon, OK button).
void XH_ShowWarning(QWidget* parent, const QString& text);
// A question with Yes and No; true for Yes (also the default button).
bool XH_AskYesNo(QWidget* parent, const QString& text);
