#pragma once
// The clock's pop-up menu: one column of flat buttons that opens at the lower-left corner of
// the right-clicked clock window. One instance serves both clock windows; the back ends get
// it from ClockWndHelper::sharedMenu (registered by registerWithClock). UI thread only.
//
// On X11 the right click arrives on the clock library's own connection, so the window
// manager would see a window the user never touched and may refuse it the focus; over a
// full-screen show a managed window also sinks under the show. The menu is therefore a
// pop-up: mapped above everything, holding the pointer and keyboard while it is open,
// and hidden by any click outside it.

#include "clock/ClockWndHelper.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QPushButton;

class SharedMenuWnd : public QWidget, public IClockMenu {
    Q_OBJECT
public:
    SharedMenuWnd();
    ~SharedMenuWnd() override;

    // What UpdateUIState reads: the engine's state and the running settings.
    struct UiInputs {
        bool hasEngine = false;
        bool fullScreen = false;
        bool timing = false;
        QString titleForSet;
        bool manual = false;       // EnabelManualCtrol
        bool cleanManual = false;  // cleanManualCtrol
        bool intoMenu = false;     // EnableIntoMenu
    };
    static UiInputs currentInputs();

    // A parsed result of the per-document timing dialog: "title|seconds|down|onePage".
    struct AdjustResult {
        QString title;
        int seconds = 0;
        bool down = false;
        bool onePage = false;
    };
    // None unless the text splits at "|" (empty pieces dropped) into exactly four pieces
    // that all parse (the flags in any letter case).
    static std::optional<AdjustResult> parseAdjustResult(const QString& text);
    // Steps after the dialog: updates or adds the document's entry in the running settings,
    // saves them and redraws the clock. False when the text changes nothing.
    static bool applyAdjustResult(const QString& text);

    // The program's quit (App::QuitApp after the clock rectangles are saved); set at start-up.
    static void setQuitHandler(std::function<void()> quit);
    // Registers the menu's factory with the clock facade (start-up).
    static void registerWithClock();

    // IClockMenu
    bool isClosed() const override { return m_closed; }
    void showAt(int x, int y) override;
    void showUnderClock(int x, int y, int clockHeight) override;
    void hideMenu() override { hide(); }

    // Where the menu goes for a clock window's lower-left corner (x, y) and height: there
    // when it fits, else moved back inside the work area, above the clock when there is
    // no room below.
    static QPoint placeMenu(const QPoint& clockLowerLeft, int clockHeight, const QSize& menu, const QRect& workArea);

    void UpdateUIState();
    void applyState(const UiInputs& in);
    void OnWindowActivated();
    void OnWindowDeactivated();

    // The click handlers (each but the quit hides the menu first).
    void MenuItem_Click_Set(const QString& senderName);
    void MenuItem_Click_Remote();
    void adjustTimeButton_Click();
    void ToggleStartStopManaual_Click();
    void TogglePauseManaual_Click();
    void ToggleResetManaual_Click();
    void About_Click();
    void IssueReport_Click();
    void RunInfoLog_Click();
    void MenuItem_Click_quit();

    QPushButton* CtrlMode = nullptr;
    QPushButton* setButton = nullptr;
    QPushButton* remoteButton = nullptr;
    QPushButton* adjustTimeButton = nullptr;
    QPushButton* StartStopButton = nullptr;
    QPushButton* PauseToggleButton = nullptr;
    QPushButton* ResetButton = nullptr;
    QWidget* OperatorSplit = nullptr;
    QPushButton* aboutButton = nullptr;
    QPushButton* issueReportButton = nullptr;
    QPushButton* runInfoLogButton = nullptr;
    QPushButton* quitButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPushButton* addButton(const char* name, int height, const QString& textKey);
    QWidget* addSeparator(const char* name = nullptr);
    void showPlaced(const QPoint& lowerLeft, int clockHeight);

    QFrame* m_border = nullptr;
    bool m_closed = false;
    bool m_closing = false;  // the quit closes the window; any other close only hides it
};
