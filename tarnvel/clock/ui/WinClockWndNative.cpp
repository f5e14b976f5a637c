#include "clock/ui/WinClockWndNative.h"

// Windows: win/WinClockWndNativeWin.cpp; macOS: macos/WinClockWndNativeMac.mm.
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
namespace tv::clockwnd {
void applyNoActivateTopMost(QWidget*) {}
void applyOpenedBehaviour(QWidget*) {}
}  // namespace tv::clockwnd
#endif
