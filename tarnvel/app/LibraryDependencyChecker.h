#pragma once
// Checks the native libraries the program loads by file name from its own folder.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

class LibraryDependencyChecker {
public:
    struct LibraryCheckResult {
        QString LibraryPath;
        bool Success = true;
        std::optional<QString> ErrorMessage;
    };
    struct Report {
        QString text;
        bool success = true;
    };

    // The files this build loads from its own folder, in the order they are checked.
    static QStringList LibrariesOfThisSystem();

    // Exists and (on Linux) loads with dlopen(RTLD_NOW).
    static LibraryCheckResult CheckLibrary(const QString& path);
    // Checks each name in `folder` (the program's folder when empty), on the calling thread.
    static Report CheckLibraries(const QStringList& names, const QString& folder = QString());
    // The same on a pool thread.
    static QFuture<Report> CheckLibrariesAsync(const QStringList& names, const QString& folder = QString());
};
