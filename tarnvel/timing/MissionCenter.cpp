#include "MissionCenter.h"

#include "clock/ClockWndHelper.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Clock.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "timing/BlackScreenManager.h"
#include "timing/GuideWindowViewModel.h"
#include "timing/LongTask.h"
#include "timing/SerialWorker.h"
#include "timing/PPTAppDetector.h"
#include "timing/PPTPageInfo.h"
#include "timing/PreciseTimer.h"

#include <exception>
#include <optional>
#include <utility>

namespace {
std::atomic<MissionCenter*> g_instance{nullptr};
// The same engine for other threads, through its gate.
tv::GatedInstance<MissionCenter> g_gatedInstance;

std::mutex g_appPathLock;
QString g_appPath;
std::mutex g_bundleIdLock;
QString g_bundleId;
std::mutex g_docPathLock;
QString g_docPath;
std::shared_mutex g_titleForSetLock;
QString g_titleForSet;

// The display lock: the document name in use, the time text, the two colours and the
// slide-number text, each read and written alone under it.
std::shared_mutex g_displayLock;
QString g_pageInfoText;

QString readShared(std::shared_mutex& m, const QString& v) {
    std::shared_lock lock(m);
    return v;
}
void writeShared(std::shared_mutex& m, QString& field, const QString& v) {
    std::unique_lock lock(m);
    field = v;
}
QString readLocked(std::mutex& m, const QString& v) {
    std::lock_guard lock(m);
    return v;
}
void writeLocked(std::mutex& m, QString& field, const QString& v) {
    std::lock_guard lock(m);
    field = v;
}

Config& cfg() { return AppConfigManager::RunConfig(); }

// Runs a piece of a message's handling; a failure ends that handling quietly.
template <typename F>
void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& ex) {
        Log::Debug(QStringLiteral("[MissionCenter] handling ended by a failure: %1").arg(QString::fromUtf8(ex.what())));
    } catch (...) {
        Log::Debug(QStringLiteral("[MissionCenter] handling ended by a failure"));
    }
}

const QString kFullScreen = QStringLiteral("M_Doc_FullScreen");
const QString kExitFullScreen = QStringLiteral("M_Doc_ExitFullScreen");
const QString kOpenDoc = QStringLiteral("M_Doc_OpenDoc");
const QString kSwitchDoc = QStringLiteral("M_Doc_SwitchDoc");
const QString kCloseAllDoc = QStringLiteral("M_Doc_CloseAllDoc");
const QString kNoDocOpenWhenStart = QStringLiteral("Mess_NoDocOpenWhenStart");

void sendGuide(const QString& message) {
    if (GuideWindowViewModel* guide = GuideWindowViewModel::Instance()) guide->SendMessage(message);
}
}  // namespace

// ---------------------------------------------------------------------------------
// Construction

MissionCenter::MissionCenter() {
    // 1. locks, texts and the manual-control members are initialised above.
    // 2. the instance and the show timer
    g_instance.store(this);
    g_gatedInstance.set(this, m_otherThreads.gate());
    m_showTimer = std::make_unique<PreciseTimer>();
    _pptPageInfo = std::make_unique<PPTPageInfo>();
    // 3. the running settings (the first read loads the settings file)
    Config& c = cfg();
    {
        std::unique_lock lock(m_timingLock);
        m_curTiming = {c.Timing_Duration(), c.Timing_Down(), c.bTiming_OnePage()};
    }
    // 4. every second of the show
    connect(m_showTimer.get(), &PreciseTimer::TimerElapsed, this, &MissionCenter::onSecondTick);
    // 5. the presentation program
    setAPPPath(PPTAppDetector::GetAppPath(c.PPTAppSel()));
    // 6. remote clients (raised on the server's threads; commands go to the remote worker)
    m_remoteWorker = makeRemoteWorker();
    m_otherThreads.connect(WebServer::events(), &WebServerEvents::SocketConnectOrClosed,
                           [this](const SocketConnectOrClosedArgs& e) { WebServer_SocketConnectOrClosed(e); });
    m_otherThreads.connect(WebServer::events(), &WebServerEvents::SocketMessageReceived,
                           [this](const SocketMessageArgs& e) { WebServer_SocketMessReceived(e); });
    // 7. the black screens
    m_blackScreens = std::make_unique<BlackScreenManager>();
}

MissionCenter::~MissionCenter() {
    // First: no call of another thread (a server event, a hook key, a detection message)
    // runs on the engine from here on, and one running has ended.
    m_otherThreads.close();
    g_gatedInstance.clear(this);
    {
        // No command runs on a half-taken-down engine; the worker ends outside the lock.
        std::shared_ptr<tv::SerialWorker> worker;
        {
            std::lock_guard lock(m_remoteWorkerLock);
            worker = std::move(m_remoteWorker);
        }
    }
    m_showTimer->Stop(QStringLiteral("~MissionCenter"));
    cancelAndRelease(_blinkCts);
    cancelAndRelease(_notQuitCts);
    cancelAndRelease(_pauseCts);
    StopPPTMonitor();
    waitForPPTMonitors();
    MissionCenter* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

MissionCenter* MissionCenter::Instance() { return g_instance.load(); }

bool MissionCenter::withInstance(const std::function<void(MissionCenter&)>& f) { return g_gatedInstance.with(f); }

bool MissionCenter::cancelAndRelease(CancelSlot& slot) {
    CancelSource source = slot.exchange(nullptr);
    if (!source) return false;
    source->request_stop();
    return true;
}

MissionCenter::CancelSource MissionCenter::install(CancelSlot& slot) {
    auto source = std::make_shared<std::stop_source>();
    slot.store(source);
    return source;
}

namespace {
// Empties the slot only while it still holds this source (a newer one is left alone).
void releaseIfOwn(MissionCenter::CancelSlot& slot, const MissionCenter::CancelSource& own) {
    MissionCenter::CancelSource expected = own;
    slot.compare_exchange_strong(expected, nullptr);
}
}  // namespace

// ---------------------------------------------------------------------------------
// Accessors

QString MissionCenter::CurWndTitleForUse() const { return readShared(g_displayLock, m_curWndTitleForUse); }
void MissionCenter::setCurWndTitleForUse(const QString& v) { writeShared(g_displayLock, m_curWndTitleForUse, v); }
QString MissionCenter::curWndText() const { return readShared(g_displayLock, _curWndText); }
void MissionCenter::setCurWndText(const QString& v) { writeShared(g_displayLock, _curWndText, v); }
QString MissionCenter::CurFrontColor() const { return readShared(g_displayLock, m_curFrontColor); }
void MissionCenter::setCurFrontColor(const QString& v) { writeShared(g_displayLock, m_curFrontColor, v); }
QString MissionCenter::CurBgColor() const { return readShared(g_displayLock, m_curBgColor); }
void MissionCenter::setCurBgColor(const QString& v) { writeShared(g_displayLock, m_curBgColor, v); }
QString MissionCenter::CurPageInfoText() { return readShared(g_displayLock, g_pageInfoText); }
void MissionCenter::setCurPageInfoText(const QString& v) { writeShared(g_displayLock, g_pageInfoText, v); }

QString MissionCenter::APPPath() { return readLocked(g_appPathLock, g_appPath); }
void MissionCenter::setAPPPath(const QString& v) { writeLocked(g_appPathLock, g_appPath, v); }
QString MissionCenter::APP_BoundleID() { return readLocked(g_bundleIdLock, g_bundleId); }
void MissionCenter::setAPP_BoundleID(const QString& v) { writeLocked(g_bundleIdLock, g_bundleId, v); }
QString MissionCenter::CurDocPath() { return readLocked(g_docPathLock, g_docPath); }
void MissionCenter::setCurDocPath(const QString& v) { writeLocked(g_docPathLock, g_docPath, v); }
QString MissionCenter::CurWndTitleForSet() { return readShared(g_titleForSetLock, g_titleForSet); }
void MissionCenter::setCurWndTitleForSet(const QString& v) { writeShared(g_titleForSetLock, g_titleForSet, v); }

QString MissionCenter::lastExitedTitle() const {
    return withShow([](const tv::timing::ShowState& s) { return s.awayDocument(); });
}

MissionCenter::ShowTiming MissionCenter::curTiming() const {
    std::shared_lock lock(m_timingLock);
    return m_curTiming;
}
void MissionCenter::setCurTiming(const ShowTiming& v) {
    std::unique_lock lock(m_timingLock);
    m_curTiming = v;
}
void MissionCenter::setCurTiming_Duration(int v) {
    std::unique_lock lock(m_timingLock);
    m_curTiming.duration = v;
}

MissionCenter::ShowTiming MissionCenter::loadTimingFor(const QString& docName) {
    Config& c = cfg();
    const ShowTiming timing{c.getTiming_Duration(docName), c.getTiming_Dir(docName), c.getTiming_OnPage(docName)};
    setCurTiming(timing);
    return timing;
}

int MissionCenter::secTickCount() const {
    return withShow([](const tv::timing::ShowState& s) { return s.count(); });
}
void MissionCenter::setSecTickCount(int v) {
    withShow([v](tv::timing::ShowState& s) { s.setCount(v); });
}
int MissionCenter::secTickCount_Offset() const {
    return withShow([](const tv::timing::ShowState& s) { return s.held(); });
}
void MissionCenter::setSecTickCount_Offset(int v) {
    withShow([v](tv::timing::ShowState& s) { s.setHeld(v); });
}
tv::timing::LongBlink MissionCenter::currentLongBlink() const {
    return withShow([](const tv::timing::ShowState& s) { return s.longBlink(); });
}
bool MissionCenter::showPaused() const {
    return withShow([](const tv::timing::ShowState& s) { return s.paused(); });
}
bool MissionCenter::showAway() const {
    return withShow([](const tv::timing::ShowState& s) { return s.away(); });
}
tv::timing::ShowState::Time MissionCenter::showNow() {
    return std::chrono::duration_cast<tv::timing::ShowState::Time>(tv::clock().now().time_since_epoch());
}

void MissionCenter::setIsTiming(bool v) {
    if (m_isTiming.exchange(v) != v) emit PropertyChanged(QStringLiteral("isTiming"));
}

void MissionCenter::setIsFullScreen(bool v) {
    if (m_isFullScreen.exchange(v) != v) emit PropertyChanged(QStringLiteral("IsFullScreen"));
}

// ---------------------------------------------------------------------------------
// Document messages

void MissionCenter::DoMission(const QString& message, const QString& docName, qint64 wndId) {
    guarded([&] {
        m_curWndId.store(wndId);
        setCurWndTitleForUse(docName);
        setCurWndTitleForSet(docName);

        Config& c = cfg();
        static const QStringList known{kFullScreen, kExitFullScreen, kOpenDoc, kSwitchDoc, kCloseAllDoc,
                                       kNoDocOpenWhenStart};
        if (!known.contains(message)) return;
        const bool fullyManual = c.EnabelManualCtrol() && c.cleanManualCtrol();
        if (message != kFullScreen && fullyManual && isTiming()) return;

        if (message == kFullScreen) {
            if (fullyManual) {
                if (isTiming()) return;
                loadTimingFor(docName);
                IF_ShowDefault();
                return;
            }
            fullScreenStart(docName);
        } else if (message == kExitFullScreen) {
            exitFullScreen(docName);
        } else if (message == kOpenDoc) {
            sendGuide(kOpenDoc);
            setCurTiming_Duration(c.getTiming_Duration(docName));
            IF_StopBlinkWnd();
            if (c.ShowMachineTime()) IF_ShowClock(false);
            IF_ShowDefault();
            broadcast(QStringLiteral("cmdd=Play") + CurWndTitleForUse());
        } else if (message == kSwitchDoc) {
            sendGuide(kOpenDoc);
            if (showAway()) return;  // in the grace
            setCurTiming_Duration(c.getTiming_Duration(docName));
            IF_StopBlinkWnd();
            IF_ShowDefault();
            broadcast(QStringLiteral("cmdd=Play") + CurWndTitleForUse());
        } else if (message == kCloseAllDoc) {
            setCurTiming_Duration(c.getTiming_Duration(docName));
            broadcast(QStringLiteral("cmdd=Play0"));
            // A keep-timing wait is for the same document coming back; with every document
            // closed it cannot, so the wait and its blink end here (the show's end below
            // takes it out of the grace).
            if (cancelAndRelease(_notQuitCts)) cancelAndRelease(_blinkCts);
            if (isTiming()) {
                // A presentation program that quits with its show (a slide show started
                // straight from a file) closes every document at once: the show has ended,
                // so it gets its end record. A grace that ran out just before has ended the
                // show with its own.
                const auto step = withShow([](tv::timing::ShowState& s) { return s.allClosed(showNow()); });
                m_showTimer->Stop(QStringLiteral("DoMission"));
                if (step.endRecord) writeEndRecord(*step.endRecord);
                setIsTiming(false);
                cancelAndRelease(_pauseCts);
                // A time-up blink belongs to the show that ended.
                if (step.blink) showLongBlink(*step.blink);
            }
            setIsFullScreen(false);
            ClockWndHelper::EnterOrQuitFS(false);
            IF_ShowDefault();
            if (c.ShowMachineTime()) IF_ShowClock(true);
        } else if (message == kNoDocOpenWhenStart) {
            setIsFullScreen(false);
            ClockWndHelper::EnterOrQuitFS(false);
            if (c.HideWndWhenNoDocOpen())
                IF_HideWND(5000);
            else
                IF_ShowClock(c.ShowMachineTime());
        }
    });
}

void MissionCenter::fullScreenStart(const QString& docName) {
    // A full screen ends the grace: its wait and its blink end here, whether the show it held
    // comes back or another one starts.
    if (cancelAndRelease(_notQuitCts)) cancelAndRelease(_blinkCts);
    if (isTiming()) {
        // The document the show left is back within its grace: the show goes on, and it is
        // in full screen again. A pause held through the grace, whose blink gave way to the
        // grace's, shows again.
        const auto back = withShow([&](tv::timing::ShowState& s) -> std::optional<tv::timing::ShowStep> {
            if (!s.awayFrom(docName)) return std::nullopt;
            return s.comeBack(showNow());
        });
        if (back) {
            setIsFullScreen(true);
            ClockWndHelper::EnterOrQuitFS(true);
            if (back->blink) showLongBlink(*back->blink);
            return;
        }
        // Otherwise the show is replaced: it ends here with its end record (before the new
        // start record); its pause ends with it, its blink below.
        const auto step = withShow([](tv::timing::ShowState& s) { return s.replaced(showNow()); });
        m_showTimer->Stop(QStringLiteral("DoMission"));
        writeEndRecord(*step.endRecord);
        cancelAndRelease(_pauseCts);
    }
    IF_StopBlinkWnd();
    if (_blinkCts.load()) {
        // A blink is still wanted by someone: give it up to 200 ms to go away.
        tv::startLongTask([this, docName] {
            guarded([&] {
                std::stop_source limit;
                const auto deadline = tv::clock().now() + std::chrono::milliseconds(200);
                while (_blinkCts.load() && tv::clock().now() < deadline) {
                    tv::clock().sleepFor(std::chrono::milliseconds(5), limit.get_token());
                }
                fullScreenStartTail(docName);
            });
        });
        return;
    }
    fullScreenStartTail(docName);
}

void MissionCenter::fullScreenStartTail(const QString& docName) {
    Config& c = cfg();
    ClockWndHelper::EnterOrQuitFS(true);
    const int duration = loadTimingFor(docName).duration;
    // A new show: a time-up that stopped an earlier show's timer is not this show's, and
    // none of its seconds has been acted on yet.
    const bool timerRuns = withShow([&](tv::timing::ShowState& s) { return s.start(duration != 0); }).timer ==
                           tv::timing::ShowStep::Timer::Start;
    setCurWndText(getTimingStr(duration, duration, c.OverTimePrefix()));
    sendGuide(kFullScreen);
    setIsTiming(true);
    setIsFullScreen(true);
    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.DoRemoteCommand（M_Doc_FullScreen）"));
    IF_ShowDefault();

    auto finish = [this, docName] {
        if (cfg().HideBeforePrompt()) IF_HideWND(3000);
        writeStartRecord(docName);
    };

    if (timerRuns) {
        m_showTimer->Start(QStringLiteral("DoMission"));
    } else if (c.HideWhenZero()) {
        auto hide = [this] {
            Log::Information(QStringLiteral("时长为零，隐藏窗口开始。"));
            IF_HideWND(2000);
        };
        if (_isBlinking.load()) {
            tv::startLongTask([this, hide, finish] {
                guarded([&] {
                    std::stop_source never;
                    while (_isBlinking.load()) tv::clock().sleepFor(std::chrono::milliseconds(5), never.get_token());
                    hide();
                    finish();
                });
            });
            return;
        }
        hide();
    } else {
        IF_ShowDefault();
    }
    finish();
}

void MissionCenter::exitFullScreen(const QString& docName) {
    Config& c = cfg();
    setIsFullScreen(false);
    ClockWndHelper::EnterOrQuitFS(false);

    if (isTiming() && CurTiming_Duration() > 0 && c.NotQuitTimingSec() > 0) {
        const int seconds = std::min(c.NotQuitTimingSec(), 86400);
        // The count holds through the grace; so does the overtime of a stopping time-up.
        const unsigned grace = withShow([&](tv::timing::ShowState& s) {
            s.leave(showNow(), docName);  // nothing to carry out: the show is held
            return s.grace();
        });
        const CancelSource notQuit = install(_notQuitCts);
        if (_blinkCts.load()) IF_StopBlinkWnd();
        const CancelSource blink = install(_blinkCts);
        IF_BlinkWnd(seconds, true, false, 500, 500);
        tv::startLongTask([this, docName, seconds, grace, notQuit, blink] {
            guarded([&] {
                const bool ranOut =
                    tv::clock().sleepFor(std::chrono::seconds(seconds), notQuit->get_token());
                // A wait ended early (the show came back, or every document closed) takes its
                // blink with it. Whoever ended it stops the blink in the slot only after
                // stopping this wait; emptying the slot below before that would leave the
                // blink running, unreachable, for the rest of the wait.
                if (!ranOut) blink->request_stop();
                releaseIfOwn(_notQuitCts, notQuit);
                releaseIfOwn(_blinkCts, blink);  // the blink ends by its own duration
                if (!ranOut) return;
                // The show's state decides: a show that came back, was replaced or ended
                // meanwhile is not this grace's to end.
                const auto step = withShow([&](tv::timing::ShowState& s) { return s.graceRanOut(showNow(), grace); });
                if (step.endRecord) endShow(docName, step);
            });
        });
        return;
    }
    endShow(docName, withShow([](tv::timing::ShowState& s) { return s.end(showNow()); }));
}

void MissionCenter::endShow(const QString& docName, const tv::timing::ShowStep& step) {
    m_showTimer->Stop(QStringLiteral("DoMission"));
    writeEndRecord(*step.endRecord);
    setIsTiming(false);
    loadTimingFor(docName);
    cancelAndRelease(_pauseCts);
    // The step's blink (none) with every other one.
    IF_StopBlinkWnd();
    IF_ShowDefault();
}

void MissionCenter::writeEndRecordAtQuit() {
    writeEndRecord(*withShow([](const tv::timing::ShowState& s) { return s.quit(showNow()); }).endRecord);
}

void MissionCenter::writeStartRecord(const QString& docName) {
    {
        std::lock_guard lock(m_timedTitleLock);
        m_timedTitle = docName;
    }
    Localizer& l = Localizer::Instance();
    RunLog::Information(l["StartShow_RunLog"] + docName + QStringLiteral(", ") + l["Duration_RunLog"] +
                        QString::number(CurTiming_Duration()) + QStringLiteral(" Seconds"));
}

void MissionCenter::writeEndRecord(int seconds) {
    // The timed show is taken out with its record, so each start record gets exactly one
    // end record, carrying the name it started with, whichever path ends the show.
    std::optional<QString> timed;
    {
        std::lock_guard lock(m_timedTitleLock);
        timed = std::exchange(m_timedTitle, std::nullopt);
    }
    if (!timed) return;  // no show was started, or its end is written already
    const QString& docName = *timed;
    Localizer& l = Localizer::Instance();
    RunLog::Information(l["EndShow_RunLog"] + docName + QStringLiteral(", ") + l["ActualDuration_RunLog"] +
                        QString::number(seconds) + QStringLiteral(" Seconds"));
}

// Queued straight to the server's thread, which sends in queue order and never waits for
// the caller: no pool thread is taken for a reply, so replies leave in the order they were
// made and never queue behind other pool work.
void MissionCenter::broadcast(const QString& text, const QString& first, const std::source_location& caller) {
    try {
        WebServer::SendTextMessageToAll(text, first);
    } catch (const std::exception& ex) {
        TaskExtensions::logFailure(caller, QString::fromUtf8(ex.what()));
    }
}
