// The show's whole seconds: the clock text, the prompt and overtime colours, the two
// prompts and the time-up actions.

#include "MissionCenter.h"

#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "base/Log.h"
#include "timing/PreciseTimer.h"
#include "timing/TimingHelpers.h"

#include <algorithm>
#include <cstdlib>

QString MissionCenter::getTimingStr(int formRef, int value, const QString& prefix) {
    const int hours = std::abs(value / 3600);
    const int minutes = std::abs((value % 3600) / 60);
    const int seconds = std::abs(value % 60);
    const bool longForm = formRef / 3600 > 0;
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString text;
    if (value == 0) {
        text = longForm ? QStringLiteral("00:00:00") : QStringLiteral("00:00");
    } else if (longForm) {
        text = two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    } else {
        // The short form keeps the hours in its minutes: 3700 seconds read 61:40.
        text = two(std::abs(value / 60)) + QLatin1Char(':') + two(seconds);
    }
    return value < 0 ? prefix + text : text;
}

void MissionCenter::onSecondTick(int elapsedSeconds) {
    const ShowTiming timing = curTiming();
    const int duration = timing.duration;
    // The show's state takes the second: held (a pause, the grace after leaving) it only
    // holds; otherwise it says what to draw and which prompts and time-up are due, every
    // second since the last one acted on included.
    int held = 0;
    const tv::timing::ShowStep step = withShow([&](tv::timing::ShowState& s) {
        const tv::timing::ShowStep taken = s.second(elapsedSeconds, duration, showNow());
        held = s.held();
        return taken;
    });
    if (!step.draw) return;
    const int count = *step.draw;
    Config& c = AppConfigManager::RunConfig();
    if (tv::timing::issueTrackingActive()) {
        Log::Information(QStringLiteral("[MissionCenter.onSecondTick] _secTickCount: %1, elapsedSeconds: %2, "
                                        "_secTickCount_Offset: %3")
                             .arg(count)
                             .arg(elapsedSeconds)
                             .arg(held));
    }
    const int shown = timing.down ? duration - count : count;
    setCurWndText(getTimingStr(duration, shown, c.OverTimePrefix()));

    if (count > duration) {
        setCurFrontColor(c.AlertForeColor());
        setCurBgColor(c.AlertBackColor());
        renderCurrent();
    } else {
        setCurFrontColor(c.WndForeColor());
        applyPromptColours(count, duration);
        setCurBgColor(c.WndBackColor());
        renderCurrent();
        firePrompts(step.promptsFirst, step.promptsLast, duration);
        if (step.timeUp) timeUp();
    }
}

void MissionCenter::applyPromptColours(int t, int duration) {
    Config& c = AppConfigManager::RunConfig();
    const auto p1 = c.Prompt1();
    const auto p2 = c.Prompt2();
    if (!p1->ChangePromptFontColor() && !p2->ChangePromptFontColor()) return;
    const int c1 = p1->Enabled() ? duration - p1->AdvanceSeconds() : 0;
    const int c2 = p2->Enabled() ? duration - p2->AdvanceSeconds() : 0;
    QString colour;
    if (c1 > 0 && c2 > 0) {
        if (c1 < c2) {
            if (t >= c2) colour = p2->PromptFontColor();
            else if (t >= c1) colour = p1->PromptFontColor();
        } else {
            if (t >= c1) colour = p1->PromptFontColor();
            else if (t >= c2) colour = p2->PromptFontColor();
        }
    } else if (c1 > 0 && c2 == 0) {
        if (t >= c1) colour = p1->PromptFontColor();
    } else if (c1 == 0 && c2 > 0) {
        if (t >= c2) colour = p2->PromptFontColor();
    }
    if (!colour.isNull()) setCurFrontColor(colour);
}

void MissionCenter::firePrompts(int first, int last, int duration) {
    Config& c = AppConfigManager::RunConfig();
    const std::shared_ptr<PromptSettings> prompts[] = {c.Prompt1(), c.Prompt2()};
    const QString tags[] = {QStringLiteral("MissionCenter.onSecondTick1"), QStringLiteral("MissionCenter.onSecondTick2")};
    const int seconds[] = {duration - prompts[0]->AdvanceSeconds(), duration - prompts[1]->AdvanceSeconds()};
    // The earlier second first: when one tick passes both, the later prompt's blink is the
    // one left, as it would be had each second been seen. On one second, prompt 1 first.
    const int order[] = {seconds[1] < seconds[0] ? 1 : 0, seconds[1] < seconds[0] ? 0 : 1};
    for (const int i : order) {
        const auto& p = prompts[i];
        if (!p->Enabled() || seconds[i] < first || seconds[i] > last) continue;
        ClockWndHelper::ShowWndNow(1.0, tags[i]);
        if (p->BlinkWnd()) {
            if (_blinkCts.load()) IF_StopBlinkWnd();
            install(_blinkCts);
            IF_BlinkWnd(p->BlinkWndSecond(), p->BlinkText(), p->BlinkBackground(), c.BlinkShowMS(), c.BlinkHideMS());
        }
        if (p->PlayMusic() && !p->MusicFile().isEmpty()) {
            IF_PlayMusic(tv::timing::resolveSound(p->MusicFile()), p->PlayMusicSecond());
        }
    }
}

void MissionCenter::timeUp() {
    IF_StopBlinkWnd();
    IF_ShowDefault();
    auto rest = [this] {
        Config& c = AppConfigManager::RunConfig();
        if (c.BlackScreenWhenTimingUp()) IF_BlackScreen();
        // "Stop timing and blink": the timer stops, the clock blinks at the time-up while the
        // show stays on screen (its record goes on counting).
        const bool stops = c.BlinkPromptWhenTimingUp();
        const tv::timing::ShowStep step = withShow([stops](tv::timing::ShowState& s) { return s.timeUp(stops); });
        if (step.timer == tv::timing::ShowStep::Timer::Stop) m_showTimer->Stop(QStringLiteral("onSecondTick"));
        if (step.blink) showLongBlink(*step.blink);
        if (c.PlayEndMusicWhenTimingUp() && !c.EndMusicMusicFile().isEmpty()) {
            IF_PlayMusic(tv::timing::resolveSound(c.EndMusicMusicFile()), c.PlayEndMusicSeconds());
        }
    };
    if (AppConfigManager::RunConfig().ExitPresentationWhenTimingUp()) {
        // Leaving the slide show waits between its steps without blocking the UI thread;
        // the rest of the time-up follows when it is over.
        ClockWndHelper::QuitDocFullScreen(rest, CurWndId());
        return;
    }
    rest();
}

void MissionCenter::startTimeUpBlink() {
    Config& c = AppConfigManager::RunConfig();
    if (_blinkCts.load()) IF_StopBlinkWnd();
    m_longBlink.store(install(_blinkCts));
    IF_BlinkWnd(356400, c.BlinkTextTimingUp(), c.BlinkWndTimingUp(), c.BlinkShowMS(), c.BlinkHideMS());
}
