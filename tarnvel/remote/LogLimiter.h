#pragma once
// Keeps what a stranger can make the server log to a handful of lines: the listener's
// refused connections, refused WebSocket upgrades and the toolkit's server messages would
// otherwise write a line per attempt and roll the main log (three files of 300 KB) over
// what it held before a problem.

#include "base/Clock.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <list>

namespace tv::remote {

// Events are counted in streaks, one per key (what happened and the peer group it came
// from). The first events of a streak are written, the rest only counted; a streak ends
// after a quiet period without an event of its key, when its road ends it (end()), or when
// the table is full and a new key needs the place of the streak that has been quiet the
// longest. An ended streak with counted events is handed back for its "N more" line.
// Only a few groups of one reason get streaks of their own; events of further groups
// share one streak (group kOtherGroups), so many addresses write no more than a few.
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
        Clock::duration quiet;          // a streak ends after this long without an event
        int linesPerStreak = 1;         // events of a streak written before the rest are counted
        int groupsPerReason = 8;        // groups of one reason with a streak of their own
        int capacity = 1024;            // streaks held at once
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

    // Reads the time from `clock`, or from the process clock (tv::clock()) when null.
    explicit LogLimiter(Limits limits, const Clock* clock = nullptr);

    // One event: whether its line is written, and the streaks that ended before it.
    Verdict note(const Key& key);
    // Ends the streak of `key` now (e.g. the peer was let in after all): the streaks that
    // ended, this one last when it counted events.
    QList<Ended> end(const Key& key);
    // The streaks that ended by now being quiet.
    QList<Ended> expire();

    qsizetype size() const { return qsizetype(m_streaks.size()); }

private:
    struct Streak {
        Key key;
        Clock::time_point last;
        int written = 0;
        int more = 0;
    };
    using Streaks = std::list<Streak>;   // the longest quiet first

    Clock::time_point now() const;
    void sweep(Clock::time_point now, QList<Ended>& ended);
    void drop(Streaks::iterator it, QList<Ended>& ended);

    Limits m_limits;
    const Clock* m_clock;
    Streaks m_streaks;
    QHash<QString, QHash<QString, Streaks::iterator>> m_index;   // reason -> group -> streak
    QHash<QString, int> m_ownGroups;                             // reason -> streaks not kOtherGroups
};

// The listener's refusals of new connections: "[WebServer] new connections are refused: "
// and the reason (with the peer group when there is one) for the first of a streak, and
// "[WebServer] N more new connections were refused: " and the reason when it ends. A
// streak ends after ten minutes without a refusal of its reason and group; accepting
// another connection does not end it.
class ConnectionRefusalLog {
public:
    using Writer = std::function<void(const QString&)>;
    explicit ConnectionRefusalLog(const Clock* clock = nullptr, Writer write = {});
    void refused(const QString& reason, const QString& group = QString());

private:
    LogLimiter m_limiter;
    Writer m_write;
};

// Refused WebSocket upgrades, one streak per peer group: "[WebServer] WebSocket refused
// from <address>: <why>" for the first, "[WebServer] N more WebSocket upgrades from
// <group> were refused" when it ends: after ten minutes without a refusal from the group,
// or when an upgrade from the group is accepted.
class UpgradeRefusalLog {
public:
    using Writer = std::function<void(const QString&)>;
    explicit UpgradeRefusalLog(const Clock* clock = nullptr, Writer write = {});
    void refused(const QString& address, const QString& group, const QString& why);
    void accepted(const QString& group);

private:
    void summarize(const QList<LogLimiter::Ended>& ended);
    LogLimiter m_limiter;
    Writer m_write;
};

// How long a refusal streak of the listener or of the upgrades lasts without a refusal.
inline constexpr std::chrono::minutes kRefusalStreakGap{10};

}  // namespace tv::remote
