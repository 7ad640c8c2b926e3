// The desktop program. It takes no command-line arguments.
#include <QApplication>

#include "app/pageloom_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    CPageloomApp app;
    return app.InitInstance();
}
