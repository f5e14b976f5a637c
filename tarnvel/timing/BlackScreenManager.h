#pragma once
// The black windows that cover every screen at time-up or on the remote command.
// Not built yet: this stand-in only logs what it would do.

#include "timing/MissionCenter.h"

#include <QFuture>

class MissionCenter::BlackScreenManager {
public:
    // Closes the previous black windows and shows a new one on every screen (UI thread).
    void ShowOnAllScreens();
    // Closes every black window of the list.
    QFuture<void> CloseAllWindows();
    // True when a black window of the list is alive and visible.
    bool HasVisibleWindows() const;
};
