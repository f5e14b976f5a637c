// Settings export, import and reset. Not wired yet: each handler does nothing.

#include "setwnd/SetWnd.h"

void SetWnd::ExPort() {}
void SetWnd::ImPort() {}
void SetWnd::ResetConfig() {}
