#include "timing/ui/BlackScreenWindow.h"

#include "base/Log.h"
#include "base/Ui.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScreen>

#ifdef Q_OS_MACOS
namespace tv {
// Shows a black panel at level 999 over the rectangle; onClick runs on each click on it.
std::unique_ptr<BlackScreenPanel> showBlackScreenPanel(int x, int y, int width, int height, std::function<void()> onClick);
}  // namespace tv
#endif

BlackScreenWindow::BlackScreenWindow(QScreen* screen) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("BlackScreen"));
    // QScreen's geometry is already in the toolkit's scaled units (bounds / scaling), so it
    // is used as it is.
    const QRect bounds = screen ? screen->geometry() : QRect();
    if (screen) setScreen(screen);
    setGeometry(bounds);
#ifdef Q_OS_MACOS
    // A toolkit window cannot cover a show in native full screen: a black panel does, and
    // this window stays behind it to take the key presses.
    QPointer<BlackScreenWindow> self(this);
    ui::post([self, bounds] {
        if (!self) return;
        self->_proxy = tv::showBlackScreenPanel(bounds.x(), bounds.y(), bounds.width(), bounds.height(), [self] {
            if (self) self->HideWindow();
        });
    });
#else
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF000000u));
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
#endif
    setFocusPolicy(Qt::StrongFocus);
}

BlackScreenWindow::~BlackScreenWindow() = default;

void BlackScreenWindow::showWindow() {
#ifdef Q_OS_MACOS
    show();
#else
    // The window covers its screen by its geometry: a full-screen state means nothing to a
    // window the window manager does not handle.
    show();
    raise();
    activateWindow();
    // Without a window manager's focus the keyboard is taken directly.
    grabKeyboard();
#endif
}

void BlackScreenWindow::HideWindow() {
    if (!_isAlive) return;
    QPointer<BlackScreenWindow> self(this);
    ui::post([self] {
        if (!self) return;
        self->releaseKeyboard();
        self->hide();
        if (self->_proxy) self->_proxy->Close();
    });
}

void BlackScreenWindow::closeWindow() {
    releaseKeyboard();
    close();
    if (_proxy) _proxy->Close();
}

void BlackScreenWindow::keyPressEvent(QKeyEvent* e) {
    e->accept();
    HideWindow();
}

void BlackScreenWindow::mousePressEvent(QMouseEvent* e) {
    e->accept();
    HideWindow();
}

void BlackScreenWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (e->isAccepted()) _isAlive = false;
}

void BlackScreenWindow::registerWithEngine() {
    MissionCenter::BlackScreenManager::setWindowFactory([](QScreen* screen) -> std::shared_ptr<IBlackScreenWindow> {
        // The widget is deleted in a later turn of the UI thread, wherever the last owner lets go.
        return std::shared_ptr<BlackScreenWindow>(new BlackScreenWindow(screen), [](BlackScreenWindow* w) {
            if (QCoreApplication::instance())
                w->deleteLater();
            else
                delete w;
        });
    });
}
