/*
 * Finds out whether named native libraries are present in a folder and, on Linux, whether the
 * loader accepts them. CheckLibraries joins the folder to each name, passes the files it finds to
 * CheckLibrary and gathers the failures into one text report. The asynchronous form runs that same
 * loop on a pool thread. The class keeps no state between calls.
 */
#include "app/LibraryDependencyChecker.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

QStringList LibraryDependencyChecker::LibrariesOfThisSystem() {
#if defined(Q_OS_WIN)
    return {QStringLiteral("Panesight.dll"), QStringLiteral("miniaudio.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("Panesight.dylib"), QStringLiteral("miniaudio.dylib")};
#else
    // The hook (XRecord/XTest), text shaping and 2D graphics come in through the toolkit
    // and libraries the program is linked with, so they are not loaded by file name.
    return {QStringLiteral("Paneprobe.so"), QStringLiteral("Panesight.so"), QStringLiteral("libminiaudio.so")};
#endif
}

LibraryDependencyChecker::LibraryCheckResult LibraryDependencyChecker::CheckLibrary(const QString& path) {
    LibraryCheckResult r;
    r.LibraryPath = path;
    if (!QFileInfo(path).isFile()) {
        r.Success = false;
        r.ErrorMessage = QStringLiteral("Library file not found: ") + path;
        return r;
    }
#if defined(Q_OS_LINUX)
    try {
        // Clears any older error, so the text read after a failed dlopen belongs to this call.
        dlerror();
        // RTLD_NOW resolves all undefined symbols at once, so a missing symbol or dependency fails
        // here, not at a later call.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW);
        if (handle) {
            dlclose(handle);
            r.Success = true;
        } else {
            const char* err = dlerror();
            r.Success = false;
            r.ErrorMessage = err ? QString::fromLocal8Bit(err)
                                 : QStringLiteral("Unknown underlying loading error(dlopen returned NULL)");
            Log::Error(QStringLiteral("库依赖校验失败: \"%1\", 错误细节: \"%2\"").arg(path, *r.ErrorMessage));
        }
    } catch (const std::exception& ex) {
        r.Success = false;
        r.ErrorMessage = QStringLiteral("Exception occurred while calling dlopen: ") + QString::fromUtf8(ex.what());
        Log::Error(QStringLiteral("执行 LibraryDependencyChecker 时崩溃"), ex);
    }
#endif
    // Outside Linux, Success keeps its default of true for a file that exists.
    return r;
}

LibraryDependencyChecker::Report LibraryDependencyChecker::CheckLibraries(const QStringList& names, const QString& folder) {
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    Report report;
    for (const QString& name : names) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo(path).isFile()) {
            const LibraryCheckResult r = CheckLibrary(path);
            if (r.Success) continue;
            report.text += QStringLiteral("[Error] ") + name + QStringLiteral(": ") + r.ErrorMessage.value_or(QString());
        } else {
            report.text += QStringLiteral("[Missing] ") + name + QStringLiteral(": File not found in the execution directory.");
        }
        // Reached only for a failure: of two names with the first missing, the report holds one
        // [Missing] line and success is false.
        report.text += QLatin1Char('\n');
        report.success = false;
    }
    return report;
}

QFuture<LibraryDependencyChecker::Report> LibraryDependencyChecker::CheckLibrariesAsync(const QStringList& names,
                                                                                        const QString& folder) {
    // The folder is settled before the task starts, and the lambda copies it and the names, so the
    // caller's strings may go away.
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    return QtConcurrent::run([names, dir] { return CheckLibraries(names, dir); });
}
