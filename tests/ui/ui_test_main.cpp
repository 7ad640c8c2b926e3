// Window tests run on Qt's offscreen platform unless another one is asked
// for (the real-window check runs them under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Rastermill"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
