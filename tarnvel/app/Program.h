#pragma once
// The process entry: failure handlers, the application's construction and loop, and the
// error report when a failure ends it.

#include <QString>

class Program {
public:
    // Runs the program; returns the process's exit code.
    static int Main(int argc, char** argv);
    // True on every system but old Windows; message empty when true.
    static bool IsOSSupported(QString& message);
    static void ShowWaringMessage(const QString& message);
    // Toolkit options that must be set before the application object exists.
    static void BuildDesktopApp();
};
