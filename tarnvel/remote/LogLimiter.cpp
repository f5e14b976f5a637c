/*
 * Keeps a repeated event from flooding the log: the first lines of a streak are written, the rest
 * are counted, and the count is handed back when the streak ends. Streaks sit in a list ordered by
 * their latest event, with an index by reason and group into it, and the two must change together.
 * LogLimiter writes nothing itself; note(), end(), expire() and endAll() return the ended streaks,
 * and the two refusal logs turn these into lines. Both logs need expire() to be called from time
 * to time to report streaks that went quiet, and flush() to report those still open.
 */
#include "LogLimiter.h"

#include "base/Log.h"

#include <algorithm>
#include <utility>

namespace tv::remote {

const QString LogLimiter::kOtherGroups = QStringLiteral("*");

// Out-of-range limits are raised to usable ones. Capacity must be at least 1, because note() drops
// the head of the list when it is full and an empty list has no head.
LogLimiter::LogLimiter(Limits limits, const Clock* clock) : m_limits(limits), m_clock(clock) {
    m_limits.greatestAge = std::max(m_limits.greatestAge, Clock::duration(1));
    m_limits.linesPerStreak = std::max(m_limits.linesPerStreak, 0);
    m_limits.groupsPerReason = std::max(m_limits.groupsPerReason, 0);
    m_limits.capacity = std::max(m_limits.capacity, 1);
    m_limits.budget = std::max(m_limits.budget, 0);
}

Clock::time_point LogLimiter::now() {
    const Clock& c = m_clock ? *m_clock : tv::clock();
    // The clock is looked up at each call, so a replaced one is noticed here. Times from two
    // clocks cannot be compared, so the budget lines are forgotten and the next sweep ends all
    // streaks. The first reading only records the clock.
    if (&c != m_readFrom) {
        if (m_readFrom) {
            m_clockSwapped = true;
            m_lines.clear();
        }
        m_readFrom = &c;
    }
    return c.now();
}

Clock::duration LogLimiter::ageOf(const Streak& s) const {
    return endsOnlyAtAge(s) ? m_limits.sharedAge : m_limits.greatestAge;
}

// The list runs from the longest quiet streak to the latest, so the quiet ones lead it and
// the walk stops at the first that is not, unless a streak is due to reach its greatest
// age: then it goes through the whole list. Either way the ended streaks come out in the
// list's order. A clock that went back or was swapped (tests) ends every streak and
// forgets the lines of the budget periods.
void LogLimiter::sweep(Clock::time_point now, QList<Ended>& ended) {
    // The exchange stands first so that the flag is cleared whatever the second test gives.
    const bool wentBack = std::exchange(m_clockSwapped, false) || (!m_streaks.empty() && now < m_streaks.back().last);
    if (wentBack) m_lines.clear();
    const bool ageDue = now >= m_nextAgeCheck;
    // Reset here and rebuilt below from the streaks that survive, as this walk visits the whole
    // list.
    if (ageDue) m_nextAgeCheck = Clock::time_point::max();
    for (auto it = m_streaks.begin(); it != m_streaks.end();) {
        const bool quiet = now - it->last >= m_limits.quiet;
        if (!quiet && !wentBack && !ageDue) break;
        const Clock::duration age = ageOf(*it);
        // A quiet streak for which endsOnlyAtAge holds stays until its age is reached, so the walk
        // passes over it.
        if (wentBack || (quiet && !endsOnlyAtAge(*it)) || now - it->began >= age) {
            it = drop(it, now, ended);
            continue;
        }
        if (ageDue && age != Clock::duration::max()) m_nextAgeCheck = std::min(m_nextAgeCheck, it->began + age);
        ++it;
    }
}

// Takes the streak out of the list, the index and the group count together. Events that were only
// counted are reported through `ended`; a streak whose every event was written leaves no entry.
LogLimiter::Streaks::iterator LogLimiter::drop(Streaks::iterator it, Clock::time_point now, QList<Ended>& ended) {
    if (it->more > 0) {
        ended.append(Ended{it->key, it->more});
        // The "N more" line the caller will write is charged to the budget now.
        wrote(it->key.reason, now);
    }
    auto byReason = m_index.find(it->key.reason);
    byReason->remove(it->key.group);
    if (byReason->isEmpty()) m_index.erase(byReason);
    if (it->key.group != kOtherGroups && --m_ownGroups[it->key.reason] == 0) m_ownGroups.remove(it->key.reason);
    return m_streaks.erase(it);
}

// Counts the lines still inside the budget period, dropping older ones from the front. An emptied
// entry is erased, so reasons no longer seen take no memory.
qsizetype LogLimiter::linesInPeriod(const QString& reason, Clock::time_point now) {
    const auto it = m_lines.find(reason);
    if (it == m_lines.end()) return 0;
    if (!it->empty() && now < it->back()) it->clear();   // the clock went back
    while (!it->empty() && now - it->front() >= m_limits.budgetPeriod) it->pop_front();
    const qsizetype n = qsizetype(it->size());
    if (n == 0) m_lines.erase(it);
    return n;
}

void LogLimiter::wrote(const QString& reason, Clock::time_point now) {
    if (!budgeted()) return;
    linesInPeriod(reason, now);   // drops the lines the period has passed
    m_lines[reason].push_back(now);
}

// Sweeping comes first, so an event after a long enough silence starts a new streak instead of
// joining the old one.
LogLimiter::Verdict LogLimiter::note(const Key& key) {
    const Clock::time_point t = now();
    Verdict verdict;
    sweep(t, verdict.ended);
    verdict.key = key;
    auto find = [this](const Key& k) -> Streaks::iterator {
        const auto byReason = m_index.constFind(k.reason);
        if (byReason == m_index.cend()) return m_streaks.end();
        return byReason->value(k.group, m_streaks.end());
    };
    auto it = find(key);
    // A new group beyond the limit joins the reason's shared streak; a group that already has its
    // own streak keeps it.
    if (it == m_streaks.end() && key.group != kOtherGroups && m_ownGroups.value(key.reason) >= m_limits.groupsPerReason) {
        verdict.key.group = kOtherGroups;
        it = find(verdict.key);
    }
    bool write = (it == m_streaks.end() ? 0 : it->written) < m_limits.linesPerStreak;
    if (write && budgeted()) {
        // This line and one "N more" line for each streak of the reason, this one's included.
        const auto byReason = m_index.constFind(key.reason);
        // Room is kept for the closing lines. With a budget of 10, 4 lines in the period and 3
        // open streaks, a new streak needs 4 + 1 + 4 = 9 and is written; with 6 lines it needs 11
        // and is only counted.
        const qsizetype streaks = (byReason == m_index.cend() ? 0 : byReason->size()) + (it == m_streaks.end() ? 1 : 0);
        write = linesInPeriod(key.reason, t) + 1 + streaks <= m_limits.budget;
        // A new group that may not write would only cost a closing line of its own, so it is
        // counted in the shared streak.
        if (!write && it == m_streaks.end() && verdict.key.group != kOtherGroups) {
            verdict.key.group = kOtherGroups;
            it = find(verdict.key);
        }
    }
    if (it == m_streaks.end()) {
        // The head is the streak quiet for longest, and its count is still reported.
        if (size() >= m_limits.capacity) drop(m_streaks.begin(), t, verdict.ended);
        it = m_streaks.insert(m_streaks.end(), Streak{verdict.key, t, t});
        m_index[verdict.key.reason].insert(verdict.key.group, it);
        if (verdict.key.group != kOtherGroups) ++m_ownGroups[verdict.key.reason];
        if (const Clock::duration age = ageOf(*it); age != Clock::duration::max())
            m_nextAgeCheck = std::min(m_nextAgeCheck, t + age);
    } else {
        // Moving to the tail keeps the list ordered by `last`, which sweep() relies on; splice
        // leaves the iterators in m_index valid.
        m_streaks.splice(m_streaks.end(), m_streaks, it);
        it->last = t;
    }
    if (write) {
        ++it->written;
        verdict.write = true;
        wrote(key.reason, t);
    } else {
        ++it->more;
    }
    return verdict;
}

// Ends the streak of exactly this key. A group counted in the shared streak has none of its own,
// so that streak goes on.
QList<LogLimiter::Ended> LogLimiter::end(const Key& key) {
    const Clock::time_point t = now();
    QList<Ended> ended;
    sweep(t, ended);
    const auto byReason = m_index.constFind(key.reason);
    if (byReason != m_index.cend()) {
        const auto it = byReason->value(key.group, m_streaks.end());
        if (it != m_streaks.end()) drop(it, t, ended);
    }
    return ended;
}

QList<LogLimiter::Ended> LogLimiter::expire() {
    QList<Ended> ended;
    sweep(now(), ended);
    return ended;
}

QList<LogLimiter::Ended> LogLimiter::endAll() {
    const Clock::time_point t = now();
    // Every streak is dropped below, so a swapped clock leaves nothing for a later sweep to end.
    m_clockSwapped = false;
    QList<Ended> ended;
    while (!m_streaks.empty()) drop(m_streaks.begin(), t, ended);
    return ended;
}

// ---- The server's roads ----

namespace {

void writeWarning(const QString& line) { Log::Warning(line); }

// Upgrades are refused for several reasons; a streak counts them all, as its line does.
const QString kUpgrade = QStringLiteral("WebSocket upgrade");

// The group as the "N more" lines name it.
QString groupText(const QString& group, const QString& none) {
    if (group == LogLimiter::kOtherGroups) return QStringLiteral("other addresses");
    return group.isEmpty() ? none : group;
}

// The limits of both refusal roads (LogLimiter.h).
LogLimiter::Limits refusalLimits() {
    return {.quiet = kRefusalStreakGap, .greatestAge = kRefusalStreakAge, .budget = kRefusalBudget};
}

}  // namespace

ConnectionRefusalLog::ConnectionRefusalLog(const Clock* clock, Writer write)
    : m_limiter(refusalLimits(), clock), m_write(write ? std::move(write) : Writer(&writeWarning)) {}

void ConnectionRefusalLog::refused(const QString& reason, const QString& group) {
    // Summaries go out before the new line, so the count of an old streak stands ahead of the line
    // that opens the next.
    const LogLimiter::Verdict verdict = m_limiter.note({reason, group});
    summarize(verdict.ended);
    if (verdict.write)
        m_write(QStringLiteral("[WebServer] new connections are refused: ") + reason +
                (group.isEmpty() ? QString() : QLatin1Char(' ') + group));
}

void ConnectionRefusalLog::expire() { summarize(m_limiter.expire()); }

void ConnectionRefusalLog::flush() { summarize(m_limiter.endAll()); }

void ConnectionRefusalLog::summarize(const QList<LogLimiter::Ended>& ended) {
    for (const LogLimiter::Ended& e : ended) {
        const QString from = e.key.group.isEmpty() ? QString() : QLatin1Char(' ') + groupText(e.key.group, {});
        // The last two values are filled in by one call, so a percent sign in the reason is not
        // taken for a place marker.
        m_write(QStringLiteral("[WebServer] %1 more new connections were refused: %2%3").arg(e.more).arg(e.key.reason, from));
    }
}

UpgradeRefusalLog::UpgradeRefusalLog(const Clock* clock, Writer write)
    : m_limiter(refusalLimits(), clock), m_write(write ? std::move(write) : Writer(&writeWarning)) {}

void UpgradeRefusalLog::refused(const QString& address, const QString& group, const QString& why) {
    // `why` is not part of the key: a peer refused for changing reasons stays in one streak, and
    // only the written lines show the reason.
    const LogLimiter::Verdict verdict = m_limiter.note({kUpgrade, group});
    summarize(verdict.ended);
    if (verdict.write) m_write(QStringLiteral("[WebServer] WebSocket refused from %1: %2").arg(address, why));
}

// A success closes the group's streak at once, so a later refusal is written afresh if the budget
// allows.
void UpgradeRefusalLog::accepted(const QString& group) { summarize(m_limiter.end({kUpgrade, group})); }

void UpgradeRefusalLog::expire() { summarize(m_limiter.expire()); }

void UpgradeRefusalLog::flush() { summarize(m_limiter.endAll()); }

void UpgradeRefusalLog::summarize(const QList<LogLimiter::Ended>& ended) {
    // An empty group is named as the loopback address here, whereas ConnectionRefusalLog leaves it
    // out.
    for (const LogLimiter::Ended& e : ended)
        m_write(QStringLiteral("[WebServer] %1 more WebSocket upgrades from %2 were refused")
                    .arg(e.more)
                    .arg(groupText(e.key.group, QStringLiteral("the loopback address"))));
}

}  // namespace tv::remote
