#pragma once
// One black window over one screen (time-up or the remote command "BW"). A click or a key
// press hides it; the engine's BlackScreenManager closes it. UI thread only.
//
// On X11 the window bypasses the window manager: a managed window, even one kept on top,
// sinks under an active full-screen show, and the manager may refuse it the focus. So it is
// mapped above everything and takes the keyboard itself, which keeps the key that hides it
// away from the show. The clock window, raised again every second, stays above it.

#include "timing/BlackScreenManager.h"

#include <QWidget>

#include <memory>

class QScreen;

namespace tv {
// The black native panel over a screen (macOS only; see macos/BlackScreenPanel.cpp).
class BlackScreenPanel {
public:
    virtual ~BlackScreenPanel() = default;
    virtual void Close() = 0;
};
}  // namespace tv

class BlackScreenWindow : public QWidget, public IBlackScreenWindow {
    Q_OBJECT
public:
    // Builds the black window for the screen (not shown yet).
    explicit BlackScreenWindow(QScreen* screen);
    ~BlackScreenWindow() override;

    // Hides the window (it stays alive and in the manager's list) and closes its panel.
    void HideWindow();

    bool isAlive() const override { return _isAlive; }
    bool isShown() const override { return isVisible(); }
    void showWindow() override;
    void closeWindow() override;

    // Registers the maker of black windows with the engine (start-up).
    static void registerWithEngine();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool _isAlive = true;
    std::unique_ptr<tv::BlackScreenPanel> _proxy;  // macOS only; none elsewhere
};
