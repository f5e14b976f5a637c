#include "timing/ShowState.h"

#include <algorithm>

namespace tv::timing {

LongBlink ShowState::longBlink() const {
    if (m_paused) return LongBlink::Pause;
    if (m_stoppedAtTimeUp) return LongBlink::TimeUp;
    return LongBlink::None;
}

void ShowState::clearShow() {
    // The last delivered second stays: it belongs to the timer, whose next run starts at 0.
    m_count = 0;
    m_held = 0;
    m_actedUpTo = -1;
    m_stoppedAtTimeUp = false;
    m_paused = false;
    m_away = false;
    m_awayFrom.clear();
    m_overtimeBanked = Time{0};
    m_overtimeSince.reset();
}

void ShowState::holdOvertime(Time now) {
    if (!m_overtimeSince) return;
    m_overtimeBanked += std::max(now - *m_overtimeSince, Time{0});
    m_overtimeSince.reset();
}

void ShowState::runOvertime(Time now) {
    if (m_stoppedAtTimeUp && !isHeld() && !m_overtimeSince) m_overtimeSince = now;
}

int ShowState::recordSeconds(Time now) const {
    Time overtime = m_overtimeBanked;
    if (m_overtimeSince) overtime += std::max(now - *m_overtimeSince, Time{0});
    return m_count + int(std::chrono::duration_cast<std::chrono::seconds>(overtime).count());
}

ShowStep ShowState::start(bool timerRuns) {
    clearShow();
    m_inShow = true;
    ShowStep step;
    if (timerRuns) step.timer = ShowStep::Timer::Start;
    return step;
}

ShowStep ShowState::second(int elapsed, int duration, Time now) {
    // A held-up program (a loaded machine, a stopped process) gets only the current second
    // from the timer: the seconds since the last delivery all count. A run's first delivery
    // is one second.
    const int passed = m_lastElapsed >= 0 && elapsed > m_lastElapsed ? elapsed - m_lastElapsed : 1;
    m_lastElapsed = elapsed;
    ShowStep step;
    // A second of a run the time-up stopped, delivered late: the show stands at its time-up.
    if (m_stoppedAtTimeUp) return step;
    // Paused, or away in the grace: the count holds, the held seconds take the time.
    if (isHeld()) {
        m_held += passed;
        return step;
    }
    int count = std::clamp(elapsed - m_held, 0, std::max(elapsed, 0));
    // Every second since the last one acted on: a prompt or the time-up whose second went by
    // unseen is acted on now, once. A count that went back (a reset) starts anew.
    const int first = count > m_actedUpTo ? m_actedUpTo + 1 : count;
    const bool timeIsUp = first <= duration && duration <= count;
    // The second that reaches the time-up shows the time-up's second; the overtime follows.
    if (timeIsUp) count = duration;
    m_actedUpTo = count;
    m_lastSecondAt = now;
    step.draw = count;
    if (count <= duration) {
        // A prompt on the time-up's own second gives way to the time-up.
        step.promptsFirst = first;
        step.promptsLast = std::min(count, duration - 1);
        if (timeIsUp) {
            step.timeUp = true;
            m_count = count;  // the time-up counts its own second
            return step;
        }
    }
    m_count = count + 1;
    return step;
}

ShowStep ShowState::timeUp(bool stops) {
    ShowStep step;
    if (stops) {
        step.timer = ShowStep::Timer::Stop;
        m_stoppedAtTimeUp = true;
        m_held = 0;  // the timer's next run starts at 0
        // The show stays on screen: its overtime runs from the last counted second on.
        m_overtimeBanked = Time{0};
        m_overtimeSince.reset();
        if (!isHeld()) m_overtimeSince = m_lastSecondAt;
        step.blink = longBlink();
    }
    ++m_count;
    return step;
}

ShowStep ShowState::pause(Time now) {
    ShowStep step;
    // Only a show on its full screen is paused: one away in its grace, or one that has ended,
    // is not.
    if (m_paused || !m_inShow || m_away) return step;
    holdOvertime(now);
    m_paused = true;
    step.blink = LongBlink::Pause;
    return step;
}

ShowStep ShowState::resume(Time now) {
    ShowStep step;
    if (!m_paused) return step;
    m_paused = false;
    runOvertime(now);
    step.blink = longBlink();
    return step;
}

ShowStep ShowState::reset() {
    ShowStep step;
    m_actedUpTo = -1;
    if (m_stoppedAtTimeUp) {
        // A time-up that blinks has stopped the timer: the show starts again from its
        // beginning with the timer running, and its record counts from here.
        m_stoppedAtTimeUp = false;
        m_count = 0;
        m_held = 0;
        m_overtimeBanked = Time{0};
        m_overtimeSince.reset();
        step.timer = ShowStep::Timer::Start;
    } else {
        m_held += m_count;
        m_count = 1;
    }
    step.blink = longBlink();
    return step;
}

ShowStep ShowState::leave(Time now, const QString& document) {
    holdOvertime(now);
    m_away = true;
    m_awayFrom = document;
    ++m_grace;
    return {};
}

ShowStep ShowState::comeBack(Time now) {
    ShowStep step;
    if (!m_away) return step;
    m_away = false;
    m_awayFrom.clear();
    runOvertime(now);
    step.blink = longBlink();
    return step;
}

ShowStep ShowState::graceRanOut(Time now, unsigned grace) {
    if (!m_away || grace != m_grace) return {};
    return end(now);
}

ShowStep ShowState::end(Time now) {
    ShowStep step;
    step.timer = ShowStep::Timer::Stop;
    step.endRecord = recordSeconds(now);
    step.blink = LongBlink::None;
    clearShow();
    m_inShow = false;
    return step;
}

ShowStep ShowState::allClosed(Time now) {
    if (m_inShow) return end(now);
    ShowStep step;
    step.timer = ShowStep::Timer::Stop;
    return step;
}

ShowStep ShowState::quit(Time now) const {
    ShowStep step;
    step.endRecord = recordSeconds(now);
    return step;
}

}  // namespace tv::timing
