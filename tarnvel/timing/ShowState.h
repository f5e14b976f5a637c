#pragma once
// The state of the show being timed, in one place: the count, the seconds held by a pause or
// by the grace after leaving the show, the last second acted on, whether the time-up stopped
// the show timer, whether the show is paused or away (and which document it left), and which
// long blink shows the show's state. A plain value: no threads, no clock, no settings. The
// engine keeps it under its own lock, tells it what happened to the show, and carries out the
// step each event returns (the timer, the record, the blink, the drawing and the prompts). The
// engine's waits (a pause, the grace) hold no state of their own: they only end.

#include <QString>

#include <chrono>
#include <optional>

namespace tv::timing {

// The long blink that shows the show's state while nothing else blinks.
enum class LongBlink {
    None,    // running or idle: no blink
    Pause,   // paused: the pause blink (a silent pause has its source without a loop)
    TimeUp,  // the time-up stopped the timer: the time-up blink
};

// What the engine does after an event.
struct ShowStep {
    enum class Timer { Keep, Start, Stop };
    Timer timer = Timer::Keep;
    // The End Show record with these seconds (written only when the show was started with a
    // record): set by every event that ends the show, and by quit().
    std::optional<int> endRecord;
    // second(): the count to draw (none while the show is held).
    std::optional<int> draw;
    // second(): the prompts whose seconds lie in [promptsFirst, promptsLast] are due.
    int promptsFirst = 0;
    int promptsLast = -1;
    // second(): the time-up is due (its actions follow, then timeUp()).
    bool timeUp = false;
    // The long blink to show now (None: the one showing ends); unset leaves the blink alone.
    std::optional<LongBlink> blink;
};

class ShowState {
public:
    // A reading of the program's monotonic clock (time since its epoch).
    using Time = std::chrono::nanoseconds;

    // A show begins; its timer runs unless timerRuns is false (a show with no timing).
    ShowStep start(bool timerRuns);
    // A whole second of the show timer (elapsed since the timer's start) in a show of
    // `duration` seconds. Held (paused or away), the second only goes to the held seconds.
    ShowStep second(int elapsed, int duration, Time now);
    // The time-up's actions are done; `stops` when it stops the timer to blink.
    ShowStep timeUp(bool stops);
    // A show on its full screen is paused; a show away in its grace, or none (before its
    // start, after its end), is not: nothing.
    ShowStep pause(Time now);
    ShowStep resume(Time now);
    // The count starts again (a reset by hand, or a slide change with per-slide timing).
    ShowStep reset();
    // The show left the full screen of `document` and its grace begins (grace() numbers it);
    // the show comes back within it.
    ShowStep leave(Time now, const QString& document);
    ShowStep comeBack(Time now);
    // The grace numbered `grace` ran out: a show still away in it ends (as end()); one that
    // came back, ended otherwise or left again meanwhile is not this grace's: nothing.
    ShowStep graceRanOut(Time now, unsigned grace);
    // The show ends (its exit, stopped by hand, replaced by the next show): the timer stops,
    // its record is due, the state is that of no show.
    ShowStep end(Time now);
    ShowStep replaced(Time now) { return end(now); }
    // Every document closed: a show still on ends as end(); one that has ended already (its
    // grace ran out just before) has its record written there, and only the timer stops.
    ShowStep allClosed(Time now);
    // The program quits: the record of the seconds so far; the state stays.
    ShowStep quit(Time now) const;

    // The seconds the show was on screen so far, as its End Show record gives them: the
    // count, and after a time-up that stopped the timer the overtime since, without the
    // seconds it was held.
    int recordSeconds(Time now) const;

    int count() const { return m_count; }
    void setCount(int v) { m_count = v; }
    int held() const { return m_held; }
    void setHeld(int v) { m_held = v; }
    int actedUpTo() const { return m_actedUpTo; }
    bool stoppedAtTimeUp() const { return m_stoppedAtTimeUp; }
    bool paused() const { return m_paused; }
    bool away() const { return m_away; }
    // The document the show left, while it is away (empty otherwise).
    QString awayDocument() const { return m_away ? m_awayFrom : QString(); }
    // The show is away from `document` (a named one): its full screen is the show coming back.
    bool awayFrom(const QString& document) const { return m_away && !document.isEmpty() && m_awayFrom == document; }
    // The number of the last grace begun.
    unsigned grace() const { return m_grace; }
    bool isHeld() const { return m_paused || m_away; }
    LongBlink longBlink() const;

private:
    // The overtime after a stopping time-up runs while the show is not held.
    void holdOvertime(Time now);
    void runOvertime(Time now);
    void clearShow();

    int m_count = 0;
    int m_held = 0;
    int m_actedUpTo = -1;
    int m_lastElapsed = -1;  // the last second the timer delivered (-1 before the first)
    bool m_stoppedAtTimeUp = false;
    bool m_paused = false;
    bool m_away = false;
    bool m_inShow = false;   // from start() to the show's end
    QString m_awayFrom;      // the document the show left (while away)
    unsigned m_grace = 0;    // graces begun, the current one's number
    Time m_lastSecondAt{0};  // when the last counted second came
    // Overtime after a stopping time-up: what was counted before a hold, and since when it
    // runs (none while held).
    Time m_overtimeBanked{0};
    std::optional<Time> m_overtimeSince;
};

}  // namespace tv::timing
