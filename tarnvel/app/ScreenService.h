#pragma once
// Places the two clock windows at start-up and places them again when the set of screens
// changes.

#include <QList>
#include <QPoint>
#include <QObject>
#include <QRect>
#include <optional>

class ScreenService : public QObject {
    Q_OBJECT
public:
    // One screen as the placement sees it: bounds in X11 pixels (the unit of the clock
    // windows and of the stored places), the scaling factor and whether it is the primary.
    struct Screen {
        QRect bounds;
        double scaling = 1.0;
        bool primary = false;
    };
    using ScreenList = QList<Screen>;

    // First placement (UI thread).
    void StartScreenService();
    // The screen list changed: the main clock back onto a screen when none holds it any
    // more, and the extra clock placed again.
    void OnScreensChanged();
    void HandleScreenChange(const ScreenList& screens);
    // The first placement's rule for the main clock where it is now (the tray's Show): when
    // no screen holds its middle, it goes to the primary screen's top-left +
    // (100, 60), and the settings' WndRect follows. Nothing while the program quits.
    void BringMainClockOnScreen();
    void KeepMainClockOnScreen(const ScreenList& screens);

    // The hidden main window's screens, read on the UI thread; none before that window has
    // been shown or when there is no screen.
    static std::optional<ScreenList> GetScreens();
    // Where the main clock (its stored or current rectangle) goes: where it is when any
    // screen holds its middle, else the primary screen's top-left + (100, 60).
    static QPoint PlaceMainClock(const ScreenList& screens, const QRect& clock);
    // A screen is half-open: its left and top edges are inside, its right and bottom edges
    // belong to the next screen.
    static bool Contains(const QRect& r, int px, int py);
    static bool OnAnyScreen(const ScreenList& screens, QPoint p);

private:
    void watchScreens();
    bool m_watching = false;
};
