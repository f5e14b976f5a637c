#pragma once
// Keeps what a stranger can make the server log to a handful of lines: the listener's
// refused connections, refused WebSocket upgrades and the toolkit's server messages would
// otherwise write a line per attempt and roll the main log (three files of 300 KB) over
// what it held before a problem.

#include "base/Clock.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <list>

namespace tv::remote {

// Events are counted in streaks, one per key (what happened and the peer group it came
// from). The first events of a streak are written, the rest only counted; a streak ends
// after a quiet period without an event of its key, at its greatest age however busy it is
// (the next event of its key begins a new one, whose first event is written again), when its
// road ends it (end()), or when the table is full and a new key needs the place of the
// streak that has been quiet the longest. An ended streak with counted events is handed
// back for its "N more" line. Only a few groups of one reason get streaks of their own;
// events of further groups share one streak (group kOtherGroups), so many addresses write
// no more than a few lines.
//
// A reason may have a budget: lines in any budget period (its events' lines and its "N
// more" lines). An event is written only while the lines of the period, this one, and one
// "N more" line for each streak of the reason (this one's included) fit in the budget. An
// event that does not fit is counted: in its streak, or, when it has none, in the shared
// streak, so that past the budget no new streak of a group of its own begins. "N more"
// lines are always written (they count against the budget), so every event is written or
// counted in a line by the time its streak ends. Past the budget a reason writes only the
// "N more" lines of the streaks it had and those of the shared streak: one each greatest
// age when the quiet period is no shorter. A shorter quiet period could end the shared
// streak sooner, so the shared streak may have a greatest age of its own (Limits::
// sharedAge): it then ends only at that age, not when quiet, and however the events past
// the budget come they cost one line each such age.
// Not thread-safe: one road uses it from one thread, or under its own lock.
class LogLimiter {
public:
    struct Key {
        QString reason;   // what happened, without the peer
        QString group;    // the peer group (RemoteAccess.h); empty for none or the loopback address
        bool operator==(const Key&) const = default;
    };
    // The group of the streak shared by the groups past Limits::groupsPerReason.
    static const QString kOtherGroups;

    struct Limits {
        Clock::duration quiet;                                 // a streak ends after this long without an event
        Clock::duration greatestAge = Clock::duration::max();  // and this long after its first event (max: never)
        int linesPerStreak = 1;                                // events of a streak written before the rest are counted
        int groupsPerReason = 8;                               // groups of one reason with a streak of their own
        int capacity = 1024;                                   // streaks held at once
        int budget = std::numeric_limits<int>::max();          // lines of one reason in any budget period (max: none)
        Clock::duration budgetPeriod = std::chrono::hours(1);
        Clock::duration sharedAge = Clock::duration::zero();   // the shared streak's greatest age (zero: as the others')
    };

    // A streak that ended with events that were counted, not written.
    struct Ended {
        Key key;
        int more = 0;
        bool operator==(const Ended&) const = default;
    };
    struct Verdict {
        bool write = false;    // the event's own line goes to the log
        Key key;               // the streak that took the event (its group may be kOtherGroups)
        QList<Ended> ended;    // streaks that ended before it, the longest quiet first
    };

    // Reads the time from `clock`, or from the process clock (tv::clock()) when null. A clock
    // that went back, or another clock put in as the process clock (tests), ends every
    // streak and forgets the lines of the budget periods.
    explicit LogLimiter(Limits limits, const Clock* clock = nullptr);

    // One event: whether its line is written, and the streaks that ended before it.
    Verdict note(const Key& key);
    // Ends the streak of `key` now (e.g. the peer was let in after all): the streaks that
    // ended, this one last when it counted events.
    QList<Ended> end(const Key& key);
    // The streaks that ended by now being quiet or at their greatest age.
    QList<Ended> expire();
    // Ends every streak (the road closes), the longest quiet first.
    QList<Ended> endAll();

    qsizetype size() const { return qsizetype(m_streaks.size()); }

private:
    struct Streak {
        Key key;
        Clock::time_point began;
        Clock::time_point last;
        int written = 0;
        int more = 0;
    };
    using Streaks = std::list<Streak>;   // the longest quiet first

    Clock::time_point now();
    // The streak's greatest age; whether only that age ends it.
    Clock::duration ageOf(const Streak& s) const;
    bool endsOnlyAtAge(const Streak& s) const { return s.key.group == kOtherGroups && m_limits.sharedAge > Clock::duration::zero(); }
    void sweep(Clock::time_point now, QList<Ended>& ended);
    Streaks::iterator drop(Streaks::iterator it, Clock::time_point now, QList<Ended>& ended);
    bool budgeted() const { return m_limits.budget != std::numeric_limits<int>::max(); }
    // Lines of the reason written in the budget period up to now.
    qsizetype linesInPeriod(const QString& reason, Clock::time_point now);
    void wrote(const QString& reason, Clock::time_point now);

    Limits m_limits;
    const Clock* m_clock;
    const Clock* m_readFrom = nullptr;   // the clock read last
    bool m_clockSwapped = false;         // another clock was read: the next sweep ends every streak
    Streaks m_streaks;
    QHash<QString, QHash<QString, Streaks::iterator>> m_index;   // reason -> group -> streak
    QHash<QString, int> m_ownGroups;                             // reason -> streaks not kOtherGroups
    QHash<QString, std::deque<Clock::time_point>> m_lines;       // reason -> its lines in the budget period
    Clock::time_point m_nextAgeCheck = Clock::time_point::max(); // no streak reaches its greatest age before
};

// The listener's refusals of new connections: "[WebServer] new connections are refused: "
// and the reason (with the peer group when there is one) for the first of a streak, and
// "[WebServer] N more new connections were refused: " and the reason when it ends. A
// streak ends at its greatest age (kRefusalStreakAge, sooner than ten quiet minutes could
// end it); accepting another connection does not end it. Each reason has the refusal
// budget. The server calls expire() every kRefusalExpireInterval and flush() when it stops,
// so an ended streak's line does not wait for a later refusal.
class ConnectionRefusalLog {
public:
    using Writer = std::function<void(const QString&)>;
    explicit ConnectionRefusalLog(const Clock* clock = nullptr, Writer write = {});
    void refused(const QString& reason, const QString& group = QString());
    // Writes the lines of the streaks that have ended by now.
    void expire();
    // Ends every streak and writes its line.
    void flush();

private:
    void summarize(const QList<LogLimiter::Ended>& ended);
    LogLimiter m_limiter;
    Writer m_write;
};

// Refused WebSocket upgrades, one streak per peer group: "[WebServer] WebSocket refused
// from <address>: <why>" for the first, "[WebServer] N more WebSocket upgrades from
// <group> were refused" when it ends: at its greatest age, or when an upgrade from the
// group is accepted. The upgrades have the refusal budget; expire() and flush() as for the
// listener.
class UpgradeRefusalLog {
public:
    using Writer = std::function<void(const QString&)>;
    explicit UpgradeRefusalLog(const Clock* clock = nullptr, Writer write = {});
    void refused(const QString& address, const QString& group, const QString& why);
    void accepted(const QString& group);
    void expire();
    void flush();

private:
    void summarize(const QList<LogLimiter::Ended>& ended);
    LogLimiter m_limiter;
    Writer m_write;
};

// The longest a refusal may wait for the line that names or counts it; also the quiet
// period of the refusal streaks.
inline constexpr std::chrono::minutes kRefusalStreakGap{10};
// How long a refusal streak lasts, however busy. Every refusal a streak counts came after
// its first, so its line is written less than this after the refusal: within the streak
// gap, with a minute to spare for the server's expire timer. (A quiet period of the gap
// never ends such a streak first.)
inline constexpr std::chrono::minutes kRefusalStreakAge{9};
// Lines one refusal reason writes in an hour. An address refused without a pause writes two
// lines a greatest age (its first refusal and its "N more"), at most 14 an hour; the budget
// holds that and room to name a first refusal from each of several new addresses, so in an
// hour without a flood a new address is named. Past it only "N more" lines come: those of
// the streaks a reason had (each is held in reserve, LogLimiter) and one a greatest age of
// the shared streak, so no pattern of refusals writes more than kRefusalBudget + 7 lines of
// one reason in any hour.
inline constexpr int kRefusalBudget = 24;
// How often the server writes out the refusal streaks that have ended (on its own thread).
// The streaks' times are read from the process clock when it runs; this is only how soon
// after its end a line is written.
inline constexpr std::chrono::seconds kRefusalExpireInterval{1};

}  // namespace tv::remote
