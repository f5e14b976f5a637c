// The settings window's Export, Import and Reset buttons. The archive work itself is in
// SettingsArchive.cpp; pickers and message boxes come through SetWndServices.

#include "setwnd/SetWnd.h"

#include "base/ExceptionText.h"
#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/SettingsArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <stdexcept>

namespace {

QString text(const char* key) { return Localizer::Instance()[key]; }

// The settings window's lists show the running settings again (after an import).
void refreshLists(SetWnd* wnd) {
    if (wnd) wnd->updateComboList();
}

}  // namespace

void SetWnd::ExPort() {
    tv::SetWndServices& services = tv::setWndServices();
    AppConfigManager::CommitConfig();
    const QString target = services.pickSaveFile(this, text("SaveFile_SetWndStr"), QStringLiteral("Tarnvel_cfg.zip"),
                                                 services.documentsFolder());
    if (target.isEmpty()) return;
    try {
        tv::archive::writeArchive(target, AppConfigManager::ConfigFilePath(),
                                  tv::archive::soundFilesToPack(AppConfigManager::RunConfig()));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[SetWnd.cs.ExPort]") + tv::exceptionFullText(ex));
        // An export the user believes done but that is not there would be found out only
        // on the other machine: say so now.
        services.messageBox(this, text("DiskAccessError_SetWndStr"), 2);
    }
}

void SetWnd::ImPort() {
    tv::SetWndServices& services = tv::setWndServices();
    const QString start = services.documentsFolder();
    if (start.isEmpty()) Log::Warning(QStringLiteral("[SetWnd.ImPort]无法获取起始目录: ") + QStringLiteral("none"));
    QString archive;
    try {
        archive = services.pickOpenFile(this, text("ConfigFile_SetWndStr"), QStringLiteral("ConfigFile"),
                                        QStringLiteral("*.zip"), start);
    } catch (const std::exception& ex) {
        Log::Information(QStringLiteral("[SetWnd.ImPort]未知错误: ") + QString::fromUtf8(ex.what()));
        return;
    }
    if (archive.isEmpty()) return;

    tv::archive::Unpacked unpacked;
    try {
        // A large archive takes seconds to unpack: the window stays drawn and shows it is busy.
        const QString tempRoot = QDir::tempPath();
        tv::runWhileBusy(this, [&] { unpacked = tv::archive::unpackArchive(archive, tempRoot); });
    } catch (const tv::archive::InvalidArchive& ex) {
        // Nothing was adopted: the running settings stay as they are.
        Log::Error(QStringLiteral("[SetWnd.ImPort] 配置文件损坏或非标准ZIP格式: ") + QString::fromUtf8(ex.what()));
        try {
            services.notify(text("ImportFailedInvalidZip_SetWnd"));
        } catch (const std::exception& notifyEx) {
            Log::Error(QStringLiteral("SetWnd.ImPort_failed: ") + QString::fromUtf8(notifyEx.what()));
        }
        return;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[SetWnd.cs.ImPort]") + tv::exceptionFullText(ex));
        return;
    }

    // The import's folder stays, as the record of it; what was unpacked goes, whichever way
    // the import ends (the sounds the user wanted are copied into their folder by then).
    const auto clear = qScopeGuard([&unpacked] { tv::archive::clearUnpacked(unpacked.folder); });
    try {
        if (!AppConfigManager::AdoptImported(*unpacked.settings)) throw std::runtime_error("the settings could not be saved");
        // a folder for the archive's sounds is asked for only when it holds any
        const QString folder =
            unpacked.soundFiles.isEmpty() ? QString() : services.pickFolder(this, text("SelectMusicFolder_SetWndStr"), start);
        if (!folder.isEmpty()) {
            tv::archive::copySoundsAndRepoint(unpacked.soundFiles, folder, AppConfigManager::RunConfig());
            if (!AppConfigManager::CommitConfig()) throw std::runtime_error("the settings could not be saved");
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[SetWnd.cs.ImPort]") + tv::exceptionFullText(ex));
        return;
    }
    refreshLists(this);
}

void SetWnd::ResetConfig() {
    tv::SetWndServices& services = tv::setWndServices();
    if (services.messageBox(this, text("ConfirmResetSettings_SetWndStr"), 1) != QStringLiteral("OK")) return;
    try {
        if (!AppConfigManager::OnlineCfg(Config())) throw std::runtime_error("the default settings could not be saved");
        // The next start sees the marker and clears the data folder.
        QFile marker(commonFuns::DataFolder() + QStringLiteral("/resetflag"));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + marker.fileName().toStdString() + ": " +
                                     marker.errorString().toStdString());
        marker.close();
        RestartApp();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[SetWnd.ResetConfig]") + tv::exceptionFullText(ex));
        services.messageBox(this, text("DiskAccessError_SetWndStr"), 2);
    }
}

void SetWnd::RestartApp() {
    tv::SetWndServices& services = tv::setWndServices();
    const QString exe = QCoreApplication::applicationFilePath();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The process id and the path reach the shell as positional arguments, never as part
    // of the command text, so no path can smuggle in a command of its own.
    const QStringList args{QStringLiteral("-c"),
                           QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\""),
                           QStringLiteral("tarnvel-restart"), pid, exe};
    if (!services.startProgram(QStringLiteral("/bin/sh"), args))
        throw std::runtime_error("cannot start /bin/sh for the restart");
    services.endProcess(0);
}
