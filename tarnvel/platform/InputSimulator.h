#pragma once
// The global hook's input simulator: synthesizes key presses and releases by hook key
// code, pointer moves and the primary button. Needs no running hook. Every call has
// reached the display server before it returns, so a process that exits right after
// still delivers its input. Failures are thrown as std::runtime_error (std::invalid_argument
// for a code the simulator has no key for).

#include <QtGlobal>

#include <memory>

namespace tv {

class InputSimulator {
public:
    virtual ~InputSimulator() = default;

    virtual void keyPress(quint16 keyCode) = 0;
    virtual void keyRelease(quint16 keyCode) = 0;
    // Moves the pointer to a point of the screen, in device pixels.
    virtual void mouseMove(qint16 x, qint16 y) = 0;
    virtual void mousePress() = 0;
    virtual void mouseRelease() = 0;
    // Asks the window manager to activate a top-level window (X11: _NET_ACTIVE_WINDOW), so
    // that the next key goes to it; returns once the window is active or after a short,
    // bounded wait. False when it did not become active within that wait.
    virtual bool activateWindow(quint64 window) = 0;
};

// The simulator of this platform (X11: XTest). Opens its connection on first use.
std::unique_ptr<InputSimulator> createInputSimulator();

}  // namespace tv
