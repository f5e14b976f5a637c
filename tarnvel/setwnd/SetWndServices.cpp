#include "setwnd/SetWndServices.h"

#include "remote/WebServer.h"
#include "setwnd/TimingFilesOptionWnd.h"
#include "timing/MissionCenter.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tv {
namespace {

// Runs the UI thread's events until the future has finished, as a modal dialog does.
template <typename T>
std::optional<T> waitFor(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    if (future.resultCount() == 0) return std::nullopt;
    return future.result();
}

SetWndServices makeDefaults() {
    SetWndServices s;
    s.pickFiles = [](QWidget* parent, const QString& title, const QStringList& nameFilters) {
        return QFileDialog::getOpenFileNames(parent ? parent->window() : nullptr, title,
                                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                             nameFilters.join(QStringLiteral(";;")));
    };
    s.messageBox = [](QWidget*, const QString& text, MessageBoxButtonSet buttons) -> MessageBoxResult {
        // the box makes itself modal over the active window, the settings window here
        auto* box = new MessageBox;
        QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
        box->MessageText()->setText(text);
        box->SetUIState(false, buttons);
        const auto result = waitFor(box->ShowAndAwaitResultAsync());
        return result ? *result : MessageBoxResult();
    };
    s.timingDialog = [](QWidget* owner, const QString& names, int seconds, bool countDown,
                        bool perSlide) -> std::optional<QString> {
        if (!owner) {
            const auto result = waitFor(TimingFilesOptionWnd::ShowStandaloneAsync(names, seconds, countDown, perSlide));
            return result ? *result : std::nullopt;
        }
        TimingFilesOptionWnd dialog(names, seconds, countDown, perSlide, owner);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.ResultText();
    };
    s.openWithDefaultApp = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    s.startProgram = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
    s.sendFrame = [](const QString& frame) { WebServer::SendTextMessage(frame); };

    s.hasEngine = [] { return MissionCenter::Instance() != nullptr; };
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
    s.setCtrlMode = [](int mode) { MissionCenter::_ctrlMode.store(mode); };
    return s;
}

}  // namespace

SetWndServices& setWndServices() {
    static SetWndServices services = makeDefaults();
    return services;
}

}  // namespace tv
