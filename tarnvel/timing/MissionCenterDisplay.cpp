// The clock's display operations (IF_*): every change of what the clock shows goes
// through ClockWndHelper, which moves it to the UI thread, so these may be called from
// any thread.

#include "MissionCenter.h"

#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/WindowRect.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/FireAndForget.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "timing/BlackScreenManager.h"
#include "timing/LongTask.h"
#include "timing/PreciseTimer.h"
#include "timing/music/MusicPlayer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {
Config& cfg() { return AppConfigManager::RunConfig(); }
const QString kNoBlinkColour = QStringLiteral("0xff0000");

void onUiThread(std::function<void()> fn) {
    if (ui::isUiThread())
        fn();
    else
        ui::post(std::move(fn));
}
}  // namespace

// ---------------------------------------------------------------------------------
// Rendering

void MissionCenter::render(const QString& text, const QString& front, const QString& bg, bool showPage,
                           bool blinkBorder, const QString& blinkColour) {
    Config& c = cfg();
    tv::ClockRenderRequest r = tv::renderRequestFor(c, text);
    r.foreColor = front;
    r.backColor = bg;
    r.showPageInfo = showPage;
    r.pageInfo = CurPageInfoText();
    r.blinkBorder = blinkBorder;
    r.blinkBackColor = blinkColour;
    ClockWndHelper::SetWndImage(std::move(r));
}

bool MissionCenter::showPageInfoNow() const {
    Config& c = cfg();
    return c.EnablePageInfo() && !(CurTiming_Duration() == 0 && c.NotShowPageTipInZeroTime());
}

void MissionCenter::renderCurrent() {
    render(curWndText(), CurFrontColor(), CurBgColor(), showPageInfoNow(), false, kNoBlinkColour);
}

void MissionCenter::renderDefault() {
    render(curWndText(), CurFrontColor(), cfg().WndBackColor(), showPageInfoNow(), false, kNoBlinkColour);
}

void MissionCenter::renderMachineClock(const QString& front) {
    Config& c = cfg();
    render(curWndText(), front, c.WndBackColor(), false, false, c.BlinkBackColor());
}

// ---------------------------------------------------------------------------------
// Idle display and machine clock

void MissionCenter::IF_ShowDefault(const std::source_location&) {
    Config& c = cfg();
    // 1-2. the extended clock window
    if (!c.ShowExClockWnd()) ClockWndHelper::CloseClockWndEx();
    const auto screens = commonFuns::GetScreensSafe();
    if (screens && screens->size() > 1 && c.ShowExClockWnd()) {
        const auto ex = c.WndExRect();
        QPoint at(ex->X(), ex->Y());
        QScreen* primary = QGuiApplication::primaryScreen();
        bool onSecondary = false;
        QScreen* firstSecondary = nullptr;
        for (QScreen* s : *screens) {
            if (s == primary) continue;
            if (!firstSecondary) firstSecondary = s;
            if (commonFuns::ScreenPixels(s).contains(at)) onSecondary = true;  // stored places are X11 pixels
        }
        if (!onSecondary && firstSecondary) {
            const QRect g = commonFuns::ScreenPixels(firstSecondary);
            at = QPoint(g.left() + 100, g.top() + 60);
        }
        ClockWndHelper::ShowClockWndEx(at.x(), at.y(), ex->Width(), ex->Height(), c.bgOpacity() / 100.0,
                                       c.fgOpacity() / 100.0);
    }
    // 3-4. colours and text
    setCurBgColor(c.WndBackColor());
    const QString title = CurWndTitleForUse();
    const int duration = c.getTiming_Duration(title);
    setCurTiming_Duration(duration);
    if (!isTiming()) {
        setCurFrontColor(c.WndForeColor());
        if (!machineClockRunning()) setCurWndText(getTimingStr(duration, duration, c.OverTimePrefix()));
    }
    // 5. slide number, when the document's name is part of the document's path
    const QString forSet = CurWndTitleForSet();
    if (CurDocPath().indexOf(forSet) > 0)
        setCurPageInfoText(getPageInfoStrAccordingTemp(curPage(), totalPage()));
    else
        setCurPageInfoText(QString());
    // 6. the machine clock runs while no document is named
    IF_ShowClock(title.isEmpty() && c.ShowMachineTime());
    // 7-9. The machine clock is shown as well: a clock hidden by hand (the phone's
    // show/hide) comes back through here, as the tray menu's Show does.
    if (machineClockRunning()) {
        renderMachineClock(CurFrontColor());
        ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.IF_ShowDefault1"));
    } else if (duration != 0 || !c.HideWhenZero()) {
        renderDefault();
        ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.IF_ShowDefault1"));
    }
    if (c.HideWndWhenNoDocOpen() && title.isEmpty()) {
        IF_HideWND(5000);
        return;
    }
    if (machineClockRunning())
        renderMachineClock(CurFrontColor());
    else
        renderDefault();
    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.IF_ShowDefault2"));
}

void MissionCenter::IF_ShowClock(bool show) {
    if (show) {
        if (isTiming()) return;
        if (m_machineClockRunning.exchange(true)) return;
        onUiThread([this] { syncMachineClockTimer(); });
    } else {
        if (!m_machineClockRunning.exchange(false)) return;
        onUiThread([this] { syncMachineClockTimer(); });
        IF_ShowDefault();
    }
}

void MissionCenter::syncMachineClockTimer() {
    // UI thread: the timer follows the wanted state.
    if (m_machineClockRunning.load() && !_machineClockTimer) {
        _machineClockTimer = new QTimer(this);
        _machineClockTimer->setInterval(1000);
        connect(_machineClockTimer, &QTimer::timeout, this, &MissionCenter::UpdateClockDisplay);
        UpdateClockDisplay();
        _machineClockTimer->start();
    } else if (!m_machineClockRunning.load() && _machineClockTimer) {
        _machineClockTimer->stop();
        delete _machineClockTimer;
        _machineClockTimer = nullptr;
    }
}

void MissionCenter::UpdateClockDisplay() {
    if (!m_machineClockRunning.load()) return;  // stopped meanwhile: leave the display alone
    try {
        const auto wall = tv::clock().wallNow();
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
        setCurWndText(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")));
        renderMachineClock(cfg().WndForeColor());
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("刷新机器时钟显示发生异常"), ex);
    } catch (...) {
        Log::Error(QStringLiteral("刷新机器时钟显示发生异常"));
    }
}

// ---------------------------------------------------------------------------------
// Blink

void MissionCenter::IF_BlinkWnd(int seconds, bool text, bool background, int shownMs, int hiddenMs) {
    if (seconds <= 0) return;
    CancelSource source = _blinkCts.load();
    if (!source) return;  // the caller installs the blink's source first
    if (shownMs == 0 || hiddenMs == 0) {
        shownMs = cfg().BlinkShowMS();
        hiddenMs = cfg().BlinkHideMS();
    }
    // The settings give at least 100 ms (their table raises any smaller value on every road
    // in, a hand-edited file included); a caller's own negative phase would make the loop
    // below spin without a pause and burn a core for the whole blink.
    constexpr int kShortestBlinkPhaseMs = 50;
    shownMs = std::max(shownMs, kShortestBlinkPhaseMs);
    hiddenMs = std::max(hiddenMs, kShortestBlinkPhaseMs);
    tv::startLongTask([this, source, seconds, text, background, shownMs, hiddenMs] {
        blinkLoop(source, seconds, text, background, shownMs, hiddenMs);
    });
}

void MissionCenter::blinkLoop(CancelSource source, int seconds, bool text, bool background, int shownMs,
                              int hiddenMs) {
    const std::stop_token token = source->get_token();
    _isBlinking.store(true);
    bool ranItsTime = false;
    try {
        tv::Clock& clock = tv::clock();
        const auto start = clock.now();
        const auto limit = std::chrono::seconds(seconds);
        bool visible = true;
        bool backgroundPhase = false;
        while (!token.stop_requested() && clock.now() - start < limit) {
            const QString shown = (text && !visible) ? QString() : curWndText();
            if (background) backgroundPhase = visible;
            if (!token.stop_requested()) {
                // The drawing itself is queued to the UI thread in order; this thread never waits for it.
                render(shown, CurFrontColor(), CurBgColor(), showPageInfoNow(), backgroundPhase, cfg().BlinkBackColor());
            }
            const int ms = visible ? shownMs : hiddenMs;
            if (ms >= 1) clock.sleepFor(std::chrono::milliseconds(ms), token);
            visible = !visible;
        }
        ranItsTime = !token.stop_requested();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("IF_BlinkWnd 内部异常 [此处栈帧完整]: ") + QString::fromUtf8(ex.what()), ex);
    } catch (...) {
        Log::Error(QStringLiteral("IF_BlinkWnd 内部异常 [此处栈帧完整]: "));
    }
    // Clear only this blink's own source: a newer blink keeps its own.
    CancelSource expected = source;
    const bool wasCurrent = _blinkCts.compare_exchange_strong(expected, nullptr);
    try {
        renderCurrent();
        ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.IF_BlinkWnd"));
    } catch (...) {
    }
    _isBlinking.store(false);
    // A short blink (the phone's, the chord's, a prompt's) took the place of the blink that
    // shows the show's state (paused, time up): that one comes back. A blink ended by
    // someone else leaves the blink to whoever ended it.
    if (ranItsTime && wasCurrent) {
        try {
            restoreLongBlink();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("IF_BlinkWnd 内部异常 [此处栈帧完整]: ") + QString::fromUtf8(ex.what()), ex);
        } catch (...) {
        }
    }
}

void MissionCenter::restoreLongBlink() {
    if (_blinkCts.load()) return;  // a newer blink shows
    const tv::timing::LongBlink blink = currentLongBlink();
    if (blink != tv::timing::LongBlink::None) showLongBlink(blink);
}

void MissionCenter::showLongBlink(tv::timing::LongBlink blink) {
    switch (blink) {
    case tv::timing::LongBlink::None: {
        // Only the long blink itself: a short blink showing now runs its time.
        const CancelSource own = m_longBlink.exchange(nullptr);
        if (own && _blinkCts.load() == own) IF_StopBlinkWnd();
        break;
    }
    case tv::timing::LongBlink::Pause:
        showPauseAgain();
        break;
    case tv::timing::LongBlink::TimeUp:
        startTimeUpBlink();
        break;
    }
}

void MissionCenter::IF_StopBlinkWnd() {
    cancelAndRelease(_blinkCts);
    if (MusicPlayer::IsPlaying()) {
        TaskExtensions::FireAndForget([] { MusicPlayer::StopAsync(600).waitForFinished(); });
    }
}

// ---------------------------------------------------------------------------------
// Hide, reset, start/stop, sound, black screens

void MissionCenter::IF_HideWND(int delayMs) { ClockWndHelper::HideWndGradually(100, delayMs); }

void MissionCenter::IF_ResetWnd() {
    if (!isTiming()) return;
    IF_StopBlinkWnd();
    // After a time-up that stopped the timer the show starts again from its beginning with
    // the timer running; otherwise the count starts again at once.
    const tv::timing::ShowStep step = withShow([](tv::timing::ShowState& s) { return s.reset(); });
    if (step.timer == tv::timing::ShowStep::Timer::Start) m_showTimer->Start(QStringLiteral("IF_ResetWnd"));
    // The blinks have ended above: the long blink is over unless the show is still paused.
    if (step.blink != tv::timing::LongBlink::Pause) return;
    // Paused, no second is drawn until the resume: the clock shows now where the show
    // starts again, and that it is still paused.
    Config& c = cfg();
    const ShowTiming timing = curTiming();
    setCurWndText(getTimingStr(timing.duration, timing.down ? timing.duration : 0, c.OverTimePrefix()));
    setCurFrontColor(c.WndForeColor());
    setCurBgColor(c.WndBackColor());
    renderCurrent();
    showPauseAgain();
}

void MissionCenter::IF_SwitchPlayState() {
    loadTimingFor(CurWndTitleForUse());
    // A show starts or ends here: an earlier time-up's stopped timer is no longer this show's.
    if (isTiming()) {
        const auto step = withShow([](tv::timing::ShowState& s) { return s.end(showNow()); });
        m_showTimer->Stop(QStringLiteral("IF_SwitchPlayState"));
        // A detected show stopped by hand ends here (a show started by hand has no record).
        writeEndRecord(*step.endRecord);
        setIsTiming(false);
        cancelAndRelease(_pauseCts);
        IF_StopBlinkWnd();  // the step's blink (none) with every other one
        IF_ShowDefault();
        return;
    }
    const auto step = withShow([](tv::timing::ShowState& s) { return s.start(true); });
    setIsTiming(true);
    if (step.timer == tv::timing::ShowStep::Timer::Start) m_showTimer->Start(QStringLiteral("IF_SwitchPlayState"));
}

void MissionCenter::IF_PlayMusic(const QString& soundPath, int seconds) {
    TaskExtensions::FireAndForget([soundPath, seconds] { MusicPlayer::PlayAsync(soundPath, 500, seconds).waitForFinished(); });
}

void MissionCenter::IF_BlackScreen() {
    ui::post([this] { m_blackScreens->ShowOnAllScreens(); });
}

void MissionCenter::IF_ToggleBlackScreen() {
    ui::post([this] {
        if (m_blackScreens->HasVisibleWindows())
            m_blackScreens->startClose(QStringLiteral("CloseAllWindows failed (fire-and-forget)."));
        else
            m_blackScreens->ShowOnAllScreens();
    });
}
