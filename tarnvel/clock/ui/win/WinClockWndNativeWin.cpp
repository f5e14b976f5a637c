// user32 styles of the clock window (Windows build only).
#include "clock/ui/WinClockWndNative.h"

#include <QWidget>

#include <windows.h>

namespace tv::clockwnd {

namespace {
HWND handleOf(QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created)) return nullptr;
    return reinterpret_cast<HWND>(window->winId());
}
}  // namespace

void applyNoActivateTopMost(QWidget* window) {
    HWND hwnd = handleOf(window);
    if (!hwnd) return;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);  // 0x13
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style | WS_EX_NOACTIVATE);  // 0x08000000
}

void applyOpenedBehaviour(QWidget*) {}

}  // namespace tv::clockwnd
