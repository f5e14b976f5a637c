/*
 * Starts the Qt application, logs the start and runs the event loop, which closing the last window
 * does not end.
 */
#include <QApplication>

#include "shell/Log.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Log::Information(QStringLiteral("Tarnvel started"));
    return app.exec();
}
