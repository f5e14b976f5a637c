// The per-document timing list's handlers. Not wired yet: each does nothing.

#include "setwnd/SetWnd.h"

void SetWnd::OnTiming_Files_Add() {}
void SetWnd::OnTiming_Files_Modi() {}
void SetWnd::OnTiming_Files_Del() {}
void SetWnd::OnTiming_Files_Open() {}
void SetWnd::Timing_FilesGrid_DoubleTapped() {}
void SetWnd::OnTiming_Files_SelectionChanged() {}
