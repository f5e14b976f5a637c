// macOS permission buttons and the office add-ins. Not wired yet: each handler does nothing.

#include "setwnd/SetWnd.h"

void SetWnd::BClick_SetupPPTAddin() {}
void SetWnd::BClick_SetupWPPAddin() {}
void SetWnd::BClick_EnableMicrosoftPPTPri() {}
void SetWnd::BClick_EnableMacKeyNotePri() {}
void SetWnd::BClick_ResetPri() {}
void SetWnd::BClick_ResetAllPri() {}
void SetWnd::ResetAllPri_PointerEntered() {}
void SetWnd::ResetAllPri_PointerExited() {}
void SetWnd::OnPluginCheckBTNClick() {}
