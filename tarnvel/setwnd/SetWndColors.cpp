// Colours, fonts and the blink-style preview. Not wired yet: each handler does nothing.

#include "setwnd/SetWnd.h"

void SetWnd::OnWndForeColorClick() {}
void SetWnd::OnWndBackColorClick() {}
void SetWnd::OnWndAlertColorClick() {}
void SetWnd::OnWndAlertBGColorClick() {}
void SetWnd::OnWndBGBlinkColorClick() {}
void SetWnd::SyncForeColor() {}
void SetWnd::SyncBackColor() {}
void SetWnd::OnPromptFontColor1Click() {}
void SetWnd::OnPromptFontColor2Click() {}
void SetWnd::OnSelectFont() {}
void SetWnd::OnPageInfoFontClick() {}
void SetWnd::OnStylePreview() {}
void SetWnd::closeBlinkPreview() {}
