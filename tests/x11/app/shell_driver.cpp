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
//   clocktext  prints "clocktext: " the text of the clock's last drawn image (e.g. "07:58")
//   messages prints "messages: " and the texts of the visible message boxes, "|"-joined
//            (line breaks as "/")
// Widgets are named by object name (the visible one first) or as "key:K", a button without
// an object name whose text is the current language's text of K (e.g. "key:OK_SetWnd"); a
// name "S/W" is widget W inside the visible widget S (e.g. "MessageBox/OkButton"):
//   focus       prints "focus: " the active window's title, "|", the object name and "|" the
//               class of the widget with the keyboard focus ("focus: -|-|-" when none)
//   setfocus W  activates W's window and gives W the focus, then prints as focus does
//   index W     prints "index W: I T": the current index of that tab widget, list or table
//               (its row) and the tab's, entry's or row's first text ("index W: none" when
//               there is no such widget)
//   setindex W I  makes I current there, repaints the window, then prints as index does
//   text W      prints "text W: " the text of that field, text box, list, spin box or button
//               ("text W: none")
//   checked W   prints "checked W: 1" or "checked W: 0" for that button ("checked W: none")
//   where W     prints "where W: X Y W H ID": its rectangle within its window and that
//               window's X id ("where W: none"); the window's place on the screen is the X
//               server's to tell (the program may not know yet where the window manager put it)
//   click W     clicks that button (as a click would, without the pointer), prints "clicked W"
//   menu        prints "menu: " the object name of the active action of the open pop-up
//               menu ("menu: -" when none is active, "menu: none" when no menu is open)
//   popup       prints "popup: " the class of the open pop-up (a menu, a list's drop-down),
//               "popup: none" without one
//   remote   opens the remote-control dialog (as the clock menu does), moves it to 40,40
//            and prints "remote: X Y W H"

#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "clock/ClockWndHelper.h"
#include "setwnd/SetWnd.h"
#include "settings/Config.h"
#include "controls/MessageBox.h"
#include "controls/WindowRegistry.h"
#include "settings/WindowRect.h"
#include "app/App.h"
#include "app/MenuIconService.h"
#include "app/Program.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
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

// The widget of that name in a visible window (see the commands above); null when none.
QWidget* widgetNamed(const QString& name) {
    QList<QWidget*> scopes;
    QString own = name;
    if (const qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0) {
        own = name.mid(slash + 1);
        const QString scope = name.left(slash);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (top->objectName() == scope) scopes << top;
            for (QWidget* w : top->findChildren<QWidget*>(scope))
                if (w->isVisible()) scopes << w;
        }
    } else {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) scopes << top;
    }
    QWidget* hidden = nullptr;
    const bool byKey = own.startsWith(QLatin1String("key:"));
    const QString text = byKey ? Localizer::Instance()[own.mid(4)] : QString();
    for (QWidget* top : scopes) {
        QList<QWidget*> candidates;
        if (byKey) {
            for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                if (b->objectName().isEmpty() && b->text() == text) candidates << b;
        } else {
            if (top->objectName() == own) candidates << top;
            candidates << top->findChildren<QWidget*>(own);
        }
        for (QWidget* w : candidates) {
            if (w->isVisible()) return w;
            if (!hidden) hidden = w;
        }
    }
    return hidden;
}

QString focusState() {
    const QWidget* active = QApplication::activeWindow();
    const QWidget* focus = QApplication::focusWidget();
    return QStringLiteral("focus: %1|%2|%3")
        .arg(active ? active->windowTitle() : QStringLiteral("-"), focus ? focus->objectName() : QStringLiteral("-"),
             focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("-"));
}

QString indexState(const QString& name) {
    QWidget* w = widgetNamed(name);
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
        return QStringLiteral("index %1: %2 %3").arg(name).arg(tabs->currentIndex()).arg(tabs->tabText(tabs->currentIndex()));
    if (auto* list = qobject_cast<QComboBox*>(w))
        return QStringLiteral("index %1: %2 %3").arg(name).arg(list->currentIndex()).arg(list->currentText());
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        const QModelIndex current = view->currentIndex();
        return QStringLiteral("index %1: %2 %3").arg(name).arg(current.isValid() ? current.row() : -1).arg(current.siblingAtColumn(0).data().toString());
    }
    return QStringLiteral("index %1: none").arg(name);
}

// The widget command's name and its argument ("setindex W I": W and I).
std::pair<QString, QString> operands(const QString& cmd) {
    const QStringList parts = cmd.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {parts.value(1), parts.value(2)};
}

// The commands on widgets; false when cmd is none of them.
bool widgetCommand(const QString& cmd) {
    const QString verb = cmd.section(QLatin1Char(' '), 0, 0);
    const auto [name, arg] = operands(cmd);
    QWidget* w = name.isEmpty() ? nullptr : widgetNamed(name);
    if (verb == QLatin1String("focus")) {
        reply(focusState());
    } else if (verb == QLatin1String("setfocus")) {
        if (w) {
            w->activateWindow();
            w->setFocus(Qt::OtherFocusReason);
        }
        reply(focusState());
    } else if (verb == QLatin1String("index")) {
        reply(indexState(name));
    } else if (verb == QLatin1String("setindex")) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) tabs->setCurrentIndex(arg.toInt());
        else if (auto* list = qobject_cast<QComboBox*>(w)) list->setCurrentIndex(arg.toInt());
        else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            view->setCurrentIndex(view->model()->index(arg.toInt(), 0));
        if (w) {
            w->window()->repaint();
            QCoreApplication::processEvents();
        }
        reply(indexState(name));
    } else if (verb == QLatin1String("text")) {
        QString text = QStringLiteral("none");
        if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) text = plain->toPlainText();
        else if (auto* list = qobject_cast<QComboBox*>(w)) text = list->currentText();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) text = spin->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        reply(QStringLiteral("text %1: %2").arg(name, text.replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    } else if (verb == QLatin1String("checked")) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        reply(QStringLiteral("checked %1: %2").arg(name, !button ? QStringLiteral("none") : button->isChecked() ? QStringLiteral("1") : QStringLiteral("0")));
    } else if (verb == QLatin1String("where")) {
        if (!w) {
            reply(QStringLiteral("where %1: none").arg(name));
            return true;
        }
        const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        reply(QStringLiteral("where %1: %2 %3 %4 %5 %6").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(w->window()->winId()));
    } else if (verb == QLatin1String("click")) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button) button->click();
        reply(button ? QStringLiteral("clicked %1").arg(name) : QStringLiteral("clicked %1: none").arg(name));
    } else if (verb == QLatin1String("popup")) {
        const QWidget* popup = QApplication::activePopupWidget();
        reply(QStringLiteral("popup: ") + (popup ? QString::fromLatin1(popup->metaObject()->className()) : QStringLiteral("none")));
    } else if (verb == QLatin1String("menu")) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QAction* active = menu ? menu->activeAction() : nullptr;
        reply(QStringLiteral("menu: ") + (!menu ? QStringLiteral("none") : active ? active->objectName() : QStringLiteral("-")));
    } else {
        return false;
    }
    return true;
}

void command(App& app, const QString& cmd) {
    if (widgetCommand(cmd)) return;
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
    } else if (cmd == QLatin1String("clocktext")) {
        reply(QStringLiteral("clocktext: ") + ClockWndHelper::shownText());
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
