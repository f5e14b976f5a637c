// The program's own entry with a test hand on standard input: once start-up is complete
// it prints "started" and then obeys one command per line:
//   quit     the tray menu's Quit
//   quit2    the tray menu's Quit twice in a row
//   stuck    the tray menu's Quit, then the UI thread stays busy (the loop cannot end)
//   show     the tray menu's Show
//   fade     a fade-out of the clock that starts in 5 seconds
//   throw    a failure thrown in a slot on the UI thread
//   throwthread  a failure thrown at the top of a guarded thread of its own ("Thrower")
//   settings opens the settings window (as the tray's Settings does)
//   duration N  edits the duration in the open settings window (a live edit, not confirmed)
//   lang L   picks language L in the settings window and confirms it (the language row's OK)
//   windows  prints "windows: " and the titles of the visible top-level windows, "|"-joined
//   rect     prints "rect: X Y W H" of the main clock window
//   rectex   prints "rectex: X Y W H" of the extended clock window ("rectex: none" without one)
//   messages prints "messages: " and the texts of the visible message boxes, "|"-joined
//            (line breaks as "/")
//   remote   opens the remote-control dialog (as the clock menu does), moves it to 40,40
//            and prints "remote: X Y W H"

#include "base/FireAndForget.h"
#include "clock/ClockWndHelper.h"
#include "setwnd/SetWnd.h"
#include "settings/Config.h"
#include "controls/MessageBox.h"
#include "controls/WindowRegistry.h"
#include "settings/WindowRect.h"
#include "app/App.h"
#include "app/MenuIconService.h"
#include "app/Program.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void reply(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void command(App& app, const QString& cmd) {
    if (cmd == QLatin1String("quit")) {
        app.trayService()->OnQuitApp();
    } else if (cmd == QLatin1String("quit2")) {
        app.trayService()->OnQuitApp();
        app.trayService()->OnQuitApp();
    } else if (cmd == QLatin1String("stuck")) {
        app.trayService()->OnQuitApp();
        std::this_thread::sleep_for(std::chrono::seconds(20));  // a UI thread that never returns in time
    } else if (cmd == QLatin1String("fade")) {
        ClockWndHelper::HideWndGradually(100, 5000);
        reply(QStringLiteral("fading"));
    } else if (cmd == QLatin1String("show")) {
        app.trayService()->OnShowApp();
    } else if (cmd == QLatin1String("throw")) {
        QTimer::singleShot(0, &app, [] { throw std::runtime_error("failure thrown in a slot"); });
        QTimer::singleShot(10, &app, [] { reply(QStringLiteral("thrown")); });
    } else if (cmd == QLatin1String("throwthread")) {
        std::thread(tv::guardThread("Thrower", [] { throw std::runtime_error("failure thrown in a thread"); })).detach();
        reply(QStringLiteral("thrown"));
    } else if (cmd == QLatin1String("settings")) {
        SetWnd::Open();
        reply(QStringLiteral("settings"));
    } else if (cmd.startsWith(QLatin1String("duration "))) {
        SetWnd::Current()->MWConfig()->setTiming_Duration(cmd.mid(9).toInt());
        reply(QStringLiteral("duration"));
    } else if (cmd.startsWith(QLatin1String("lang "))) {
        SetWnd* wnd = SetWnd::Open();
        wnd->MWConfig()->setLanguageSel(cmd.mid(5));
        wnd->ChangeLanguage();
        reply(QStringLiteral("lang"));
    } else if (cmd == QLatin1String("windows")) {
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) titles << w->windowTitle();
        titles.sort();
        reply(QStringLiteral("windows: ") + titles.join(QLatin1Char('|')));
    } else if (cmd == QLatin1String("remote")) {
        tv::windows::openWindow(QStringLiteral("RemoteDialog"));
        QWidget* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("RemoteDialog") && w->isVisible()) dialog = w;
        if (!dialog) {
            reply(QStringLiteral("remote: none"));
            return;
        }
        dialog->move(40, 40);
        const QRect r = dialog->frameGeometry();
        reply(QStringLiteral("remote: %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    } else if (cmd == QLatin1String("messages")) {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageBox*>(w); box && box->isVisible())
                texts << box->MessageText()->text().replace(QLatin1Char('\n'), QLatin1Char('/'));
        reply(QStringLiteral("messages: ") + texts.join(QLatin1Char('|')));
    } else if (cmd == QLatin1String("rectex")) {
        if (!ClockWndHelper::IsClockWndExOpen()) {
            reply(QStringLiteral("rectex: none"));
            return;
        }
        const auto r = ClockWndHelper::getClockRectEx();
        reply(QStringLiteral("rectex: %1 %2 %3 %4").arg(r->X()).arg(r->Y()).arg(r->Width()).arg(r->Height()));
    } else if (cmd == QLatin1String("rect")) {
        const auto r = ClockWndHelper::getClockRect();
        reply(QStringLiteral("rect: %1 %2 %3 %4").arg(r->X()).arg(r->Y()).arg(r->Width()).arg(r->Height()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    App::setStartedHook([](App& app) {
        auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        auto buffer = std::make_shared<std::string>();
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier, buffer] {
            char chunk[256];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                notifier->setEnabled(false);
                return;
            }
            buffer->append(chunk, static_cast<size_t>(n));
            for (size_t nl; (nl = buffer->find('\n')) != std::string::npos;) {
                const QString cmd = QString::fromStdString(buffer->substr(0, nl)).trimmed();
                buffer->erase(0, nl + 1);
                command(app, cmd);
            }
        });
        reply(QStringLiteral("started"));
    });
    return Program::Main(argc, argv);
}
