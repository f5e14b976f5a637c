#pragma once
// What the engine asked of the clock facade (the test links FakeClockWndHelper.cpp in
// place of the real ClockWndHelper).

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace fakeclock {

struct Render {
    QString text, front, back;
    bool showPage = false;
    bool blinkBorder = false;
    QString blinkColour;
};

struct Calls {
    QList<Render> renders;
    QStringList showTags;      // ShowWndNow caller tags
    QList<bool> fullScreen;    // EnterOrQuitFS arguments
    QList<int> hideDelays;     // HideWndGradually delays
    int quitDocFullScreen = 0;
    bool visible = false;      // shown by ShowWndNow, hidden by HideWndGradually
    qint64 quitWindow = 0;  // the show's window handed to the last QuitDocFullScreen
};

// A copy of everything recorded so far.
Calls snapshot();
// Forgets the calls and the hook below.
void reset();
// What leaving the slide show does before QuitDocFullScreen reports it done (the show's
// viewer leaves its full screen, say); nothing unless set.
void setOnQuitDocFullScreen(std::function<void()> leave);
int showTagCount(const QString& tag);

}  // namespace fakeclock
