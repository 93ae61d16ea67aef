#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("澄岭模拟"));
    QApplication::setApplicationDisplayName(QStringLiteral("澄岭模拟"));
    return 0;
}
