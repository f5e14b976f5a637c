// The yardstick of the program benchmark: the smallest Qt Widgets program that
// keeps one small window with a line of text on screen.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("08:00"));
    label.setWindowTitle(QStringLiteral("Minimal Qt window"));
    label.setAlignment(Qt::AlignCenter);
    label.resize(250, 80);
    label.show();
    return app.exec();
}
