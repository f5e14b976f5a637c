#pragma once
// What the clock window asks of the window system on Windows and macOS so that it stays
// above everything and never takes the focus. Each call does nothing when the toolkit
// has no native window for the widget yet, and on other systems.

class QWidget;

namespace tv::clockwnd {

// Windows: topmost without moving, sizing or activating (SetWindowPos flags 0x13) and
// the no-activate extended style; macOS: window level 1000.
void applyNoActivateTopMost(QWidget* window);
// macOS, once the window is open: on every space, beside full-screen windows, out of the
// window cycle (collection behaviour 0x141), then level 1000.
void applyOpenedBehaviour(QWidget* window);

}  // namespace tv::clockwnd
