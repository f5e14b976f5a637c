// The slide-number tab's permission buttons (macOS) and the office add-in buttons.

#include "setwnd/SetWnd.h"

#include "base/Clock.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "platform/PermissionReset.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"
#include "setwnd/SetWndServices.h"
#include "timing/MissionCenter.h"
#include "timing/PPTPageInfo.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <stop_token>

namespace {

using namespace std::chrono_literals;

// The text is looked up at the moment of the call, so a caption handed to a posted task is already
// the finished string.
QString text(const char* key) { return Localizer::Instance()[key]; }

// A button's pop-up note, when it has one.
QWidget* noteOf(QWidget* button) {
    // A null button, a button without the "flyout" property and one whose property holds no widget
    // all give null, which qobject_cast passes through. The helpers below accept that null, so
    // handlers can pass the result on unchecked.
    if (!button) return nullptr;
    return qobject_cast<QWidget*>(button->property("flyout").value<QObject*>());
}

// A permission button's note opens above it (below it lie the lists it would cover); the
// reset-all button's opens below it.
void showNoteAt(QWidget* note, QWidget* button) {
    if (!note || !button) return;
    note->show();  // first, so the height is the one it is shown with
    // Only a note that is a window of its own is sized and moved, because mapToGlobal gives screen
    // coordinates. A child widget is positioned in its parent's coordinates, so it is just shown
    // and raised where it stands.
    if (note->isWindow()) {
        note->adjustSize();
        const bool below = button->objectName() == QLatin1String("ResetAllPri");
        // The offset is counted from the button's top edge. A reset-all button 30 pixels high
        // gives y = 30, so the note starts at its lower edge; for another button a note 90 pixels
        // high gives y = -90, so the note ends at the button's top.
        note->move(button->mapToGlobal(QPoint(0, below ? button->height() : -note->frameGeometry().height())));
    }
    note->raise();
}

// Shows the note for three seconds; the wait runs on the pool, the hiding on the UI thread.
void showNoteFor3s(QWidget* note, QWidget* button, const std::source_location& caller = std::source_location::current()) {
    if (!note) return;
    showNoteAt(note, button);
    // The note can be destroyed with its window during the wait. The guarded pointer turns null
    // then, and it is tested on the UI thread directly before use.
    QPointer<QWidget> guarded(note);
    TaskExtensions::FireAndForget(
        [guarded] {
            // A default stop token can never be signalled, so nothing cuts this wait short.
            tv::clock().sleepFor(3000ms, std::stop_token());
            ui::post([guarded] {
                if (guarded) guarded->hide();
            });
        },
        caller);
}

// One of the two add-ins is enough. The detection loop calls this from a pool thread.
bool addinPresent() { return MissionCenter::_pptAddinSeen.load() || MissionCenter::_wpsAddinSeen.load(); }

// The script is captured by value because the pool may run the task after the caller's string is
// gone. The caller's location is passed through, so the task is attributed to the handler and not
// to this helper.
void runScriptOnce(const QString& script, const std::source_location& caller) {
    TaskExtensions::FireAndForget(
        [script] {
            // The first run makes the system ask the user for the automation permission;
            // the answer itself is not needed.
            PPTPageInfo info;
            info.Query(script);
        },
        caller);
}

}  // namespace

// The note starts before the script, which runs on the pool, so the click returns without waiting
// for PowerPoint. current() is written out here because it has to name this handler.
void SetWnd::BClick_EnableMicrosoftPPTPri(QWidget* sender) {
    showNoteFor3s(noteOf(sender), sender);
    runScriptOnce(PPTPageInfo::kPowerPointScript, std::source_location::current());
}

void SetWnd::BClick_EnableMacKeyNotePri(QWidget* sender) {
    showNoteFor3s(noteOf(sender), sender);
    runScriptOnce(PPTPageInfo::kKeynoteScript, std::source_location::current());
}

namespace {
// True when tccutil withdrew the permissions. Where the system keeps none, nothing was
// withdrawn and no note may claim it: logged as information only.
bool permissionsReset(const tv::platform::PermissionReset& reset, const QString& handler) {
    // This case is tested before `started`, so a system without such permissions gives an
    // information entry instead of an error.
    if (!reset.supported) {
        Log::Information(QStringLiteral("[SetWnd.%1] this system keeps no such permissions").arg(handler));
        return false;
    }
    if (!reset.started) {
        Log::Error(QStringLiteral("重置权限失败: ") + reset.error);
        return false;
    }
    return true;
}
}  // namespace

void SetWnd::BClick_ResetPri(QWidget* sender) {
    // A failed or unsupported reset ends here, so the note appears only after a reset that did
    // start.
    if (!permissionsReset(tv::platform::resetAutomationPermission(), QStringLiteral("BClick_ResetPri"))) return;
    showNoteFor3s(noteOf(sender), sender);
}

void SetWnd::BClick_ResetAllPri(QWidget* sender) {
    if (!permissionsReset(tv::platform::resetAllPermissions(), QStringLiteral("BClick_ResetAllPri"))) return;
    tv::setWndServices().notify(text("AllMacPriResetOK"));
    showNoteFor3s(noteOf(sender), sender);
}

// Unlike the notes shown after a click, this one has no timer: it stays until the pointer leaves
// or a running three-second wait hides it.
void SetWnd::ResetAllPri_PointerEntered(QWidget* sender) { showNoteAt(noteOf(sender), sender); }

void SetWnd::ResetAllPri_PointerExited(QWidget* sender) {
    if (QWidget* note = noteOf(sender)) note->hide();
}

void SetWnd::BClick_SetupPPTAddin() {}

void SetWnd::BClick_SetupWPPAddin() {
    // The page is served on this machine, on the port from the running settings. If it can't be
    // opened, the message includes the address so that the user can enter it by hand.
    const QString address = QStringLiteral("http://127.0.0.1:%1/plugin/wps/publish.html")
                                .arg(AppConfigManager::RunConfig().NetPort());
    if (tv::setWndServices().openUrl(QUrl(address))) return;
    try {
        tv::setWndServices().notify(text("AppRunError_CanNotOpenWW") + address);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("BClick_SetupWPPAddin_2") + QString::fromUtf8(ex.what()));
    }
}

// Either asks a known add-in to show itself or opens an empty presentation to bring one up. Both
// paths then share the same polling loop, which reports on the button.
void SetWnd::OnPluginCheckBTNClick() {
    tv::SetWndServices& services = tv::setWndServices();
    if (addinPresent()) {
        services.sendFrame(
            TQJsonContext::Default().Serialize(CmdObj(QStringLiteral("WhereThePlugin"), QStringLiteral(""))));
    } else {
        // A new, empty presentation opened in the default program: an add-in there reports
        // itself and is asked to close the document again.
        const QString path = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                             QStringLiteral(".pptx"));
        QFile file(path);
        // NewOnly refuses a file that already exists, so no document is overwritten. Nothing is
        // written, which leaves a file of zero bytes; if it can't be created, no program is
        // started.
        const bool written = file.open(QIODevice::NewOnly | QIODevice::WriteOnly);
        file.close();
        const tv::SetWndServices::Opened opened = written ? services.openDocument(path) : tv::SetWndServices::Opened{};
        if (!opened.ok) {
            services.notify(text("CannotStartPpt_SetWndStr"));
            return;
        }
        if (opened.waitForExit) {
            // The function is copied because `opened` ends with this block while the task still
            // runs. `services` is captured by reference and has to outlive the task.
            auto wait = opened.waitForExit;
            TaskExtensions::FireAndForget([wait, path, &services] {
                wait(5000);
                services.sendFrame(TQJsonContext::Default().Serialize(CmdObj(QStringLiteral("CloseAFile"), path)));
            });
        }
    }

    // The pool task carries only a guarded pointer. The window itself is touched solely inside
    // posted calls, each of which first checks that it still exists.
    QPointer<SetWnd> self(this);
    const QString start = text("detecting_SetWndStr");
    TaskExtensions::FireAndForget([self, start] {
        QString progress = start;
        const auto setButton = [self](const QString& caption, const QString& colour) {
            ui::post([self, caption, colour] {
                if (!self) return;
                if (auto* button = self->findChild<QAbstractButton*>(QStringLiteral("PluginCheckBTN"))) {
                    button->setText(caption);
                    if (!colour.isEmpty()) button->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour));
                }
            });
        };
        // Each round adds a dot, waits 500 ms and then looks. An add-in seen in round 3 is
        // reported after about 1.5 seconds with three dots showing; after round 10, about 5
        // seconds, the search gives up.
        for (int round = 1;; ++round) {
            progress += QLatin1Char('.');
            ui::post([self, progress] {
                if (!self) return;
                try {
                    Log::Information(QStringLiteral("[SetWnd.OnPluginCheckBTNClick]Window IsVisible: ") +
                                     (self->isVisible() ? QStringLiteral("True") : QStringLiteral("False")));
                    if (auto* button = self->findChild<QAbstractButton*>(QStringLiteral("PluginCheckBTN")))
                        button->setText(progress);
                    // Back in front of the presentation program that was just opened.
                    if (self->isVisible()) {
                        self->activateWindow();
                        self->raise();
                    } else {
                        Log::Information(
                            QStringLiteral("[SetWnd.OnPluginCheckBTNClick]Window is not visible, attempting to show..."));
                        self->show();
                    }
                } catch (const std::exception& ex) {
                    Log::Information(QStringLiteral("[SetWnd.OnPluginCheckBTNClick]Error in UI update: ") +
                                     QString::fromUtf8(ex.what()));
                }
            });
            tv::clock().sleepFor(500ms, std::stop_token());
            if (addinPresent()) {
                // The colour text has alpha first: FF is opaque, then 00FF00 is green. The failure
                // colour below is opaque red in the same form.
                setButton(text("pagePluginWorking_SetWndStr"), QStringLiteral("#FF00FF00"));
                return;
            }
            if (round >= 10) {
                setButton(text("pluginNotDetected_SetWndStr"), QStringLiteral("#FFFF0000"));
                return;
            }
        }
    });
}
