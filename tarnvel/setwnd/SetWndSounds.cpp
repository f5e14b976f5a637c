// The prompt and end sounds' handlers. Not wired yet: the sound lists stay empty.

#include "setwnd/SetWnd.h"

void SetWnd::LoadSoundFiles() {}
void SetWnd::SoundFileSelChanged(QComboBox*) {}
void SetWnd::ChoseMusicFile(QPushButton*) {}
void SetWnd::TestMusic(QPushButton*) {}
void SetWnd::TabSelectionChanged(int) {}
void SetWnd::syncSoundSelections() {}
