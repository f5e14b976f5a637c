#pragma once
// The timing engine: the one object that knows which document is current, whether a
// show is being timed, how long it lasts, in which direction it counts and what the
// clock window shows. The application object creates the single instance and keeps it
// for the life of the process; Instance() reaches it from anywhere.
//
// Threads: document messages arrive on the detection thread, seconds on the UI
// thread, hot keys on the hook's worker and remote commands on the web server's
// threads. Every member group below is guarded by its own lock; no lock is held across
// a wait or a call into another class. Cancellation sources are taken out of their
// member by an atomic exchange before they are cancelled, so exactly one party cancels
// and releases each of them.

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <shared_mutex>
#include <source_location>
#include <stop_token>
#include <vector>

#include "base/DirectSlots.h"
#include "timing/FifoSemaphore.h"
#include "timing/ShowState.h"

class PPTPageInfo;
class PreciseTimer;
class QTimer;
namespace tv {
class InputSimulator;
class SerialWorker;
}
struct PPTStatus;
struct SocketMessageArgs;
struct SocketConnectOrClosedArgs;

class MissionCenter : public QObject {
    Q_OBJECT
public:
    // The black windows over every screen (BlackScreenManager.h).
    class BlackScreenManager;

    using CancelSource = std::shared_ptr<std::stop_source>;
    using CancelSlot = std::atomic<CancelSource>;

    // Reads the running settings, creates the show timer and the black screens and
    // subscribes to the show timer and the web server.
    MissionCenter();
    ~MissionCenter() override;
    MissionCenter(const MissionCenter&) = delete;
    MissionCenter& operator=(const MissionCenter&) = delete;

    // The engine, or nullptr before it exists.
    static MissionCenter* Instance();
    // Runs f on the engine from a thread the UI thread does not wait on (the key hook, the
    // detection loop): never once the engine's destructor has begun, which waits for a
    // running f. False when f did not run. f must not wait for the UI thread.
    static bool withInstance(const std::function<void(MissionCenter&)>& f);

    // Handles one document message of the detection loop: "M_Doc_FullScreen",
    // "M_Doc_ExitFullScreen", "M_Doc_OpenDoc", "M_Doc_SwitchDoc", "M_Doc_CloseAllDoc",
    // "Mess_NoDocOpenWhenStart". Returns at the handling's first wait; the rest goes on
    // on a pool thread and nobody waits for it.
    void DoMission(const QString& message, const QString& docName, qint64 wndId);

    // ---- Display state (the process-wide display lock) ----
    QString CurWndTitleForUse() const;
    void setCurWndTitleForUse(const QString& v);
    QString curWndText() const;              // the text drawn as the time
    void setCurWndText(const QString& v);
    QString CurFrontColor() const;
    void setCurFrontColor(const QString& v);
    QString CurBgColor() const;
    void setCurBgColor(const QString& v);
    static QString CurPageInfoText();        // slide-number text under the time
    static void setCurPageInfoText(const QString& v);

    // ---- Current document's timing (timing lock) ----
    // Read and written whole, so no reader combines the duration of one show with the
    // direction of another: a reader that needs more than one field takes curTiming() once.
    struct ShowTiming {
        int duration = 0;      // seconds
        bool down = true;      // counts down; false counts up
        bool onePage = false;  // the count restarts at every slide change
        bool operator==(const ShowTiming&) const = default;
    };
    ShowTiming curTiming() const;
    void setCurTiming(const ShowTiming& v);
    int CurTiming_Duration() const { return curTiming().duration; }
    bool CurTiming_Down() const { return curTiming().down; }
    bool CurTiming_OnePage() const { return curTiming().onePage; }
    // The duration alone; the direction and per-slide setting stay.
    void setCurTiming_Duration(int v);
    // Loads duration, direction and per-slide setting of the document (or the defaults) as
    // one show and returns it.
    ShowTiming loadTimingFor(const QString& docName);

    // ---- Count (count lock) and the plain state ----
    // The show's state (ShowState.h) under the count lock.
    int secTickCount() const;                // seconds counted in the current show
    void setSecTickCount(int v);
    int secTickCount_Offset() const;         // seconds held by a pause or the grace
    void setSecTickCount_Offset(int v);
    tv::timing::LongBlink currentLongBlink() const;
    bool isTiming() const { return m_isTiming.load(); }
    // The program quits while a show is timed: that show's end record with the seconds
    // counted so far, as its end would write it (nothing when no show is timed or its end
    // is written already).
    void writeEndRecordAtQuit();
    void setIsTiming(bool v);                // raises PropertyChanged("isTiming") on a change
    bool IsFullScreen() const { return m_isFullScreen.load(); }
    void setIsFullScreen(bool v);            // raises PropertyChanged("IsFullScreen") on a change
    bool isBlinking() const { return _isBlinking.load(); }
    qint64 CurWndId() const { return m_curWndId.load(); }
    // The document the show left while its grace runs (empty otherwise).
    QString lastExitedTitle() const;
    int curPage() const { return _curPage.load(); }
    void setCurPage(int v) { _curPage.store(v); }
    int totalPage() const { return _totalPage.load(); }
    void setTotalPage(int v) { _totalPage.store(v); }

    // ---- Process-wide texts ----
    static QString APPPath();                // path of the presentation program
    static void setAPPPath(const QString& v);
    static QString APP_BoundleID();          // its bundle identifier (macOS)
    static void setAPP_BoundleID(const QString& v);
    static QString CurDocPath();             // path of the current document
    static void setCurDocPath(const QString& v);
    static QString CurWndTitleForSet();      // document name for the settings side and the clock menu
    static void setCurWndTitleForSet(const QString& v);

    // ---- Show timer and second tick ----
    PreciseTimer& showTimer() { return *m_showTimer; }
    // One whole second of the show timer (UI thread).
    void onSecondTick(int elapsedSeconds);
    // The clock text of a value in seconds; formRef of 3600 or more gives hh:mm:ss,
    // otherwise mm:ss; a negative value gets the prefix.
    static QString getTimingStr(int formRef, int value, const QString& prefix);

    // ---- Display operations (callable from any thread) ----
    void IF_ShowDefault(const std::source_location& caller = std::source_location::current());
    void IF_ShowClock(bool show);
    void UpdateClockDisplay();
    void IF_BlinkWnd(int seconds, bool text, bool background, int shownMs, int hiddenMs);
    void IF_StopBlinkWnd();
    void IF_HideWND(int delayMs);
    void IF_ResetWnd();
    void IF_SwitchPlayState();
    void IF_PlayMusic(const QString& soundPath, int seconds);
    void IF_BlackScreen();
    void IF_ToggleBlackScreen();
    bool machineClockRunning() const { return m_machineClockRunning.load(); }

    // ---- Slide numbers ----
    QString getPageInfoStrAccordingTemp(int current, int total) const;
    // The slide-number monitor (PPTMonitor.cpp): on macOS it asks PowerPoint or Keynote
    // for the slide every 200 ms; on other systems both do nothing (the add-ins report
    // slides there). A start stops the monitor that ran before.
    void StartPPTMonitor();
    void StopPPTMonitor();
    // The monitor loop over the query given (StartPPTMonitor passes _pptPageInfo's).
    void startPPTMonitorWith(std::function<PPTStatus(const QString& script)> query);
    CancelSlot _pptMonitorCts;
    std::unique_ptr<PPTPageInfo> _pptPageInfo;

    // ---- Remote commands (the web server's events; MissionCenterRemote.cpp) ----
    // Takes the command out of a frame ("cmd=" field) and queues it to the engine's remote
    // worker: one thread of its own that runs each client's commands in the order they
    // came, the clients' in turn. Commands beyond what a client, its address or all may
    // have waiting are dropped, with one log line until its address has run empty.
    void WebServer_SocketMessReceived(const SocketMessageArgs& e);
    // True once every command queued so far has been executed (false after the timeout).
    bool waitRemoteCommands(std::chrono::milliseconds timeout);
    // Commands queued and not yet started.
    std::size_t remoteCommandsWaiting();
    // Connect push (five state words to every client); on a close, the close log line and
    // the client's commands not yet started are dropped.
    void WebServer_SocketConnectOrClosed(const SocketConnectOrClosedArgs& e);
    // Executes one command on the caller's thread; a malformed one throws (no reply). Its
    // reply reaches the client at the end point `sender` first (see WebServer).
    void DoRemoteCommand(const QString& command, const QString& sender = QString());
    // Fills in the path of the one list entry titled name; true when it has a path.
    bool updateTimingFilesCfg(const QString& name, const QString& path);
    // Gives the front window a moment (1 ms) before a key chord.
    void FocuseForgroundWindow();
    // The widget side closes a visible remote-control dialog through this hook when a
    // client connects (posted to the UI thread).
    static void setRemoteDialogCloser(std::function<void()> closer);
    // Replaces how a listed document is opened with the system (tests record instead).
    static void setDocumentOpener(std::function<bool(const QString& path)> opener);
    // Replaces the input simulator of the key strokes (tests record instead).
    void setEventSimulator(std::shared_ptr<tv::InputSimulator> simulator);
    // Control mode pushed to clients (1 semi-manual, 2 fully manual) and the add-ins seen.
    static std::atomic<int> _ctrlMode;
    static std::atomic<bool> _wpsAddinSeen;
    static std::atomic<bool> _pptAddinSeen;

    // ======================================================================
    // Manual control and hot keys (OnKeyPressed, ConvertToKeyCode, the three
    // toggles and their wrappers) live in MissionCenterKeys.cpp; their
    // declarations and process-wide semaphores go here.
    // ----------------------------------------------------------------------

    // A key press of the global hook (its 16-bit key code), on the hook's event worker:
    // the show-and-blink chord (both shifts + F5) and the hot keys. Starts the toggles,
    // never waits.
    void OnKeyPressed(quint16 keyCode);
    // Shows the clock and blinks it for 3 seconds (the chord, and a second start of the
    // program through its channel).
    void ShowAndBlink();
    // The hook's key code of a key name ("F5", any letter case); 0 for none, empty and
    // unknown names (never logged here: tv::checkHotKeyNames reports unknown names).
    static quint16 ConvertToKeyCode(const QString& name);

    // The manual toggles. Each runs on the caller's thread up to its first wait and
    // returns a future that finishes when the toggle is done; a pause finishes when the
    // pause ends. Start/stop and reset are dropped while one of their kind runs.
    QFuture<void> ToggleStartStopManaual();
    QFuture<void> TogglePauseManaual();
    QFuture<void> ToggleResetManaual();
    // The same for callers that do not wait: a failure is logged at level Warning and
    // their futures never fail.
    QFuture<void> _ToggleStartStopManaual();
    QFuture<void> _TogglePauseManaual();
    QFuture<void> _ToggleResetManaual();

    // One per process: pause requests queue up in order, reset requests are dropped.
    static tv::FifoSemaphore _pauseSemaphore;
    static std::binary_semaphore _resetSemaphore;

    // ======================================================================

    // Takes the source out of the slot (atomic exchange with none) and cancels it;
    // true when there was one.
    static bool cancelAndRelease(CancelSlot& slot);
    // A new source in the slot; returns it. A source that was there is released without being cancelled.
    static CancelSource install(CancelSlot& slot);

    // Cancellation sources: the running blink, the keep-timing wait after a
    // full-screen exit, and a pause. They end the waits; whether the show is paused or away,
    // and which document it left, is the show's state (ShowState).
    CancelSlot _blinkCts;
    CancelSlot _notQuitCts;
    CancelSlot _pauseCts;

    // Used by manual control and the remote commands.
    std::binary_semaphore _startStopSemaphore{1};
    std::set<quint16> _pressedKeys;

signals:
    void PropertyChanged(const QString& name);

private:
    // The one render call with the display settings; the variants pass what differs.
    void render(const QString& text, const QString& front, const QString& bg, bool showPage, bool blinkBorder,
                const QString& blinkColour);
    void renderCurrent();                    // second-tick variant (current colours)
    void renderDefault();                    // idle variant (settings' background)
    void renderMachineClock(const QString& front);
    bool showPageInfoNow() const;
    void syncMachineClockTimer();
    void applyPromptColours(int t, int duration);
    // The prompts whose second lies in [first, last] of the count, each once, in the order of
    // their seconds.
    void firePrompts(int first, int last, int duration);
    void timeUp();
    // The blink that shows a pause (its source only, for a silent pause); the pause's end
    // stops it. The caller holds _pauseSemaphore.
    void startPauseBlink();
    // Shows the pause again after something else took its blink (a reset, the keep-timing
    // wait's blink); nothing when the show is not paused.
    void showPauseAgain();
    // The blink of a time-up that stopped the timer (its settings' text and window).
    void startTimeUpBlink();
    // Shows the long blink of the show's state: the pause's, the time-up's, or none (the
    // long blink showing ends; any other blink is left alone).
    void showLongBlink(tv::timing::LongBlink blink);
    // A blink that ran its time gives the blink of the show's state back.
    void restoreLongBlink();
    // The show's state says it is paused.
    bool showPaused() const;
    // The show's state says it left its full screen and is held in the grace. The hand's
    // pause and reset wait for no grace: they are turned away while it is.
    bool showAway() const;
    // Runs f on the show's state under the count lock and returns what it returns.
    template <typename F>
    auto withShow(F&& f) const {
        std::lock_guard lock(m_countLock);
        return f(m_show);
    }
    // The program's monotonic clock as the show's state reads it.
    static tv::timing::ShowState::Time showNow();
    void blinkLoop(CancelSource source, int seconds, bool text, bool background, int shownMs, int hiddenMs);
    void fullScreenStart(const QString& docName);
    void fullScreenStartTail(const QString& docName);
    void exitFullScreen(const QString& docName);
    // The show's end that `step` (of end() or a grace run out) gives: the timer, the record,
    // the idle display with the document's own timing.
    void endShow(const QString& docName, const tv::timing::ShowStep& step);
    void writeStartRecord(const QString& docName);
    // The end record of the timed show (the name of its start record); nothing when no
    // show is timed or its end record is written already.
    void writeEndRecord(int seconds);
    // Sends a frame to every client, to the client at the end point `first` before the others.
    void broadcast(const QString& text, const QString& first = QString(),
                   const std::source_location& caller = std::source_location::current());
    // Remote commands: replies, key strokes, add-in messages.
    void reply(const char* key);
    std::shared_ptr<tv::InputSimulator> eventSimulator();
    void strokeKeys(const std::vector<quint16>& chord);
    void addinMessage(const QString& json);
    // The commands with more than one step; each answers its reply key (none for no reply).
    const char* remoteAdjustDuration(const QString& cmd);
    const char* remoteOpenFile(const QString& cmd);
    const char* remotePlayFile(const QString& cmd);
    const char* remoteCloseFile(const QString& cmd);
    std::shared_ptr<tv::InputSimulator> _eventSimulator;   // made on first use
    // The remote commands' worker (never a pool thread: a command may wait for the UI thread).
    // None once the engine is being taken down; the lock guards the pointer, not the queue.
    std::mutex m_remoteWorkerLock;
    std::shared_ptr<tv::SerialWorker> m_remoteWorker;
    // The web server's events (raised on its thread) and withInstance run through this
    // gate; the destructor closes it first.
    tv::DirectSlots m_otherThreads;
    // The worker with the bounds of one client's waiting commands.
    static std::shared_ptr<tv::SerialWorker> makeRemoteWorker();
    // The end point of the client whose command runs, whom its reply reaches first (the
    // remote worker's thread only; empty outside a command).
    QString m_commandSender;

    // Timing lock.
    mutable std::shared_mutex m_timingLock;
    ShowTiming m_curTiming;

    // Count lock: the show's count, held seconds, last second acted on, stopped-at-time-up
    // state and long blink, changed together by what happens to the show.
    mutable std::mutex m_countLock;
    mutable tv::timing::ShowState m_show;

    std::atomic<bool> m_isTiming{false};
    std::atomic<bool> m_isFullScreen{false};
    std::atomic<bool> _isBlinking{false};
    std::atomic<qint64> m_curWndId{0};
    std::atomic<int> _curPage{0};
    std::atomic<int> _totalPage{0};
    // The document of the show being timed (its start record's name); none once its end
    // record is written.
    mutable std::mutex m_timedTitleLock;
    std::optional<QString> m_timedTitle;

    // Instance display texts (under the process-wide display lock).
    QString m_curWndTitleForUse;
    QString _curWndText;
    QString m_curFrontColor;
    QString m_curBgColor;

    QTimer* _machineClockTimer = nullptr;    // UI thread only
    std::atomic<bool> m_machineClockRunning{false};

    std::unique_ptr<PreciseTimer> m_showTimer;
    // The source of the long blink showing the show's state (the pause's or the time-up's).
    CancelSlot m_longBlink;
    std::unique_ptr<BlackScreenManager> m_blackScreens;

    // Monitor loops still running (a cancelled one may be finishing its query).
    std::atomic<int> m_pptMonitorLoops{0};
    void waitForPPTMonitors();
};
