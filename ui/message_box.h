// Message boxes of the windows: the program's name as caption and the icon
// the situation calls for.
#pragma once

#include <QString>

class QWidget;

// An error the user must correct (error icon, OK button).
void XH_ShowError(QWidget* parent, const QString& text);
