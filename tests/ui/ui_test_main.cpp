// The window tests build real widgets, so they need an application object;
// without a display they render offscreen.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("澄岭模拟"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
