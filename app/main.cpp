// The desktop program: the main window over the settings of the user's
// configuration file, which are written back when the window has closed.
#include <QApplication>

#include "settings/settings.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int result = 0;
    {
        CPageloomDlg window(GetSettings());
        window.show();
        result = application.exec();
    }
    SaveSettings();
    return result;
}
