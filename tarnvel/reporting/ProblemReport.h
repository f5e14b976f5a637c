#pragma once
// The one way a problem report leaves the machine: the diagnostics (logs, window dumps, the
// running programs, optional screenshots, the settings file) packed into one ZIP archive and
// posted with a few text fields as one multipart form. Never fails towards its caller: the
// future answers true only when the service accepted the report (2xx).
//
// Threads: the work runs on a thread of its own (collection jobs on the pool, the archive
// written there, the form streamed from the file), so the caller's thread is never blocked;
// screens are read on the UI thread.
//
// Limits: one file goes in with at most kEntryCap bytes (its newest part: logs grow at the
// end), and the copied files together with at most kArchiveBudget bytes. The budget goes to
// the newest files first (by modification time), so old months of logs are the ones cut or
// left out; the archive keeps the entries in their usual order all the same. Each file is
// read whole into memory as it is packed (at most the budget in all), so the archive holds
// what was there then, whatever happens to the file before the archive closes.
//
// After a successful upload the tracking files the report packed, its archive and its
// screenshot folder are removed: only those, since two reports may run at once and tracking
// goes on writing while one uploads. A listed file that is gone when it is to be packed
// (another report removed it) is left out.

#include "controls/MessageBox.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

typedef struct zip zip_t;

using FormFields = QList<QPair<QString, QString>>;

class ProblemReport {
public:
    static constexpr qint64 kEntryCap = 16 * 1024 * 1024;
    static constexpr qint64 kArchiveBudget = 96 * 1024 * 1024;

    struct Options {
        QUrl endpoint;                                   // empty: endpoint()
        std::chrono::milliseconds timeout{100000};       // the whole post
        QString dataFolder;                              // empty: commonFuns::DataFolder()
        QString tempFolder;                              // empty: the system's temporary folder
        qint64 entryCap = kEntryCap;
        qint64 archiveBudget = kArchiveBudget;
        // Runs on the upload's thread once the files are listed, before any is packed (tests
        // hold a report there to let another one finish in between).
        std::function<void()> listed;
    };

    static QFuture<bool> PostInformationToServer(const FormFields& fields, bool withScreenshots);
    static QFuture<bool> PostInformationToServer(const FormFields& fields, bool withScreenshots, const Options& options);

    // On the UI thread: the processing box with the waiting text while the report uploads,
    // then the thanks or the failure text with OK. Completes when the box has closed.
    static QFuture<MessageBoxResult> SendWithProcessingBox(const FormFields& fields, bool withScreenshots);

    // Adds one deflated entry holding the text as UTF-8 (no byte-order mark). Throws on failure.
    static void AddTextEntryAsync(zip_t* archive, const QString& name, const QString& text);

    // getWebUrl("upInfoKWX.php"); TARNVEL_REPORT_URL replaces it only when it is plain http
    // to 127.0.0.1 or localhost (a local test receiver), never to send reports elsewhere.
    static QUrl endpoint();
    // The upper-camel-case name of an HTTP status (NotFound, InternalServerError), else its number.
    static QString statusName(int status);

    // The window dumps of the detector (list modes 1 and 3); the application fills it.
    static void setWindowDumpProvider(std::function<QString(int mode)> provider);
    // What no screenshot of a report may show (the remote dialog with the pairing key): run on
    // the UI thread right before the screens are captured, it takes it off the screen and
    // answers what gives it back, which runs on the UI thread once the capture is over (an
    // empty answer: nothing to give back). Captures run one at a time. The application fills it.
    using CaptureVeil = std::function<std::function<void()>()>;
    static void setCaptureVeil(CaptureVeil veil);
    // The Permission_Info.txt text of a permission summary: one "权限 item: status" line each.
    static QString permissionText(const QList<QPair<QString, QString>>& summary);
    // The fixed text of the `user` part.
    static QString userPlaceholder() { return QStringLiteral("TQU"); }
};
