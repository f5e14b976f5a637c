/*
 * Gives the settings window its dialogs, its access to the desktop and other programs, and its
 * link to the timing engine, as one table of replaceable functions. The table is filled with
 * defaults at the first request and handed out by reference, so a replaced entry holds for every
 * later caller. Dialogs that answer through a future are turned into plain return values by a
 * nested event loop, which means other UI code can run while the caller waits. The same wait
 * serves long work, which runs on another thread while the window is disabled.
 */
#include "setwnd/SetWndServices.h"

#include "base/Log.h"
#include "base/Ui.h"
#include "remote/WebServer.h"
#include "setwnd/TimingFilesOptionWnd.h"
#include "timing/MissionCenter.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>
#include <exception>

namespace tv {
namespace {

// Runs the UI thread's events until the future has finished, as a modal dialog does.
template <typename T>
std::optional<T> waitFor(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        // The future is set only after the connection is made, so its finish cannot be missed. The
        // second test below avoids entering a loop for a future that is done by now.
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    // No result means the future was cancelled or the loop was left early, for instance when the
    // application quits. Asking for the result would then block or be invalid.
    if (future.resultCount() == 0) return std::nullopt;
    return future.result();
}

SetWndServices makeDefaults() {
    SetWndServices s;
    s.pickFiles = [](QWidget* parent, const QString& title, const QStringList& nameFilters) {
        return QFileDialog::getOpenFileNames(parent ? parent->window() : nullptr, title, pickerStartFolder(),
                                             nameFilters.join(QStringLiteral(";;")));
    };
    s.messageBox = [](QWidget*, const QString& text, MessageBoxButtonSet buttons) -> MessageBoxResult {
        // the box makes itself modal over the active window, the settings window here
        auto* box = new MessageBox;
        // The box deletes itself once finished, so the answer is taken from the future and not
        // from the box.
        QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
        box->MessageText()->setText(text);
        box->SetUIState(false, buttons);
        const auto result = waitFor(box->ShowAndAwaitResultAsync());
        return result ? *result : MessageBoxResult();
    };
    s.timingDialog = [](QWidget* owner, const QString& names, int seconds, bool countDown,
                        bool perSlide) -> std::optional<QString> {
        if (!owner) {
            // The result is an optional inside an optional: the outer one is empty if the wait
            // ended without a result, the inner one if the window gave no text. Both come back as
            // nullopt.
            const auto result = waitFor(TimingFilesOptionWnd::ShowStandaloneAsync(names, seconds, countDown, perSlide));
            return result ? *result : std::nullopt;
        }
        TimingFilesOptionWnd dialog(names, seconds, countDown, perSlide, owner);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Set before exec, which would otherwise make the dialog modal for the whole application.
        // This way it blocks only its owner's window.
        dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.ResultText();
    };
    s.documentsFolder = [] { return pickerStartFolder(); };
    s.pickSaveFile = [](QWidget* parent, const QString& title, const QString& suggestedName, const QString& startFolder) {
        // "/data" and "a.txt" give "/data/a.txt". With an empty folder the bare name is used, as a
        // leading slash would point to the file system's root.
        const QString start = startFolder.isEmpty() ? suggestedName : startFolder + QLatin1Char('/') + suggestedName;
        return QFileDialog::getSaveFileName(parent, title, start);
    };
    s.pickOpenFile = [](QWidget* parent, const QString& title, const QString& typeName, const QString& pattern,
                        const QString& startFolder) {
        // Builds the filter form Qt expects: the type "Text" with the pattern "*.txt" becomes
        // "Text (*.txt)".
        return QFileDialog::getOpenFileName(parent, title, startFolder, typeName + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    };
    s.pickFolder = [](QWidget* parent, const QString& title, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(parent, title, startFolder);
    };
    // Returns without waiting for an answer. The text is copied into the posted function, so the
    // caller's string need not outlive the call.
    s.notify = [](const QString& text) { ui::post([text] { MessageBox::ShowModalAsync(text, 2); }); };
    s.openWithDefaultApp = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.openDocument = [](const QString& path) {
        // The desktop's opener starts the program through the desktop; we get no process.
        SetWndServices::Opened opened;
        // Tells only that the desktop took the request, not that the document was shown.
        opened.ok = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return opened;
    };
    s.endProcess = [](int exitCode) {
        // _Exit runs no destructors and no exit handlers, so the log must be written out before
        // it.
        Log::CloseAndFlush();
        std::_Exit(exitCode);
    };
    s.startProgram = [](const QString& program, const QStringList& args) {
        // A detached program outlives us, so it must not keep our standard streams: a
        // launcher that reads our output until it ends would wait for it (and reap us only
        // then), and once that reader is gone its first write would kill it (SIGPIPE).
        QProcess process;
        process.setProgram(program);
        process.setArguments(args);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // True means the program was started; how it ends is not reported.
        return process.startDetached();
    };
    s.sendFrame = [](const QString& frame) { WebServer::SendTextMessage(frame); };

    s.hasEngine = [] { return MissionCenter::Instance() != nullptr; };
    // Without an engine this answers false, so a caller that must tell "idle" from "absent" asks
    // hasEngine as well.
    s.engineIsTiming = [] {
        MissionCenter* mc = MissionCenter::Instance();
        return mc && mc->isTiming();
    };
    s.showDefault = [](const QString&) {
        if (MissionCenter* mc = MissionCenter::Instance()) mc->IF_ShowDefault();
    };
    s.endShow = [] {
        if (MissionCenter* mc = MissionCenter::Instance()) mc->_ToggleStartStopManaual();
    };
    // Written to the class itself, so unlike the entries above it takes effect even while there is
    // no engine.
    s.setCtrlMode = [](int mode) { MissionCenter::_ctrlMode.store(mode); };
    return s;
}

}  // namespace

// Falls back to the home folder when the platform names no documents folder, or names one that
// does not exist.
QString pickerStartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

SetWndServices& setWndServices() {
    static SetWndServices services = makeDefaults();
    return services;
}

// Runs work on a pool thread and returns only when it has ended, so work must not touch widgets.
// What it throws is thrown again here, on the caller's thread. A null owner is allowed: work then
// runs without a window being disabled.
void runWhileBusy(QWidget* owner, const std::function<void()>& work) {
    // Events are handled during the wait, so the window may be destroyed meanwhile; the pointer
    // then turns null and the restoring below is skipped.
    QPointer<QWidget> window = owner ? owner->window() : nullptr;
    // The former state is put back, not simply "enabled": a window that was already disabled, as
    // in a nested call, stays disabled.
    const bool wasEnabled = window && window->isEnabled();
    const bool hadCursor = window && window->testAttribute(Qt::WA_SetCursor);
    const QCursor cursor = window ? window->cursor() : QCursor();
    if (window) {
        window->setEnabled(false);  // no second click, no edit of what is being replaced
        window->setCursor(Qt::BusyCursor);
    }
    std::exception_ptr failure;
    // The exception is carried by hand so that it keeps its type; QtConcurrent would replace one
    // not derived from QException. The bool has no meaning beyond giving waitFor a result to find.
    QFuture<bool> done = QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        return true;
    });
    waitFor(done);
    done.waitForFinished();  // the loop may have been left early (quit): work uses this frame
    if (window) {
        // A window without a cursor of its own goes back to inheriting one; setting the saved
        // cursor would pin it.
        if (hadCursor)
            window->setCursor(cursor);
        else
            window->unsetCursor();
        window->setEnabled(wasEnabled);
    }
    // Thrown only after the window is restored, so the caller's handler finds it usable again.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tv
