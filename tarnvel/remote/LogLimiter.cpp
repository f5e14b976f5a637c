#include "LogLimiter.h"

#include "base/Log.h"

#include <algorithm>
#include <utility>

namespace tv::remote {

const QString LogLimiter::kOtherGroups = QStringLiteral("*");

LogLimiter::LogLimiter(Limits limits, const Clock* clock) : m_limits(limits), m_clock(clock) {
    m_limits.linesPerStreak = std::max(m_limits.linesPerStreak, 0);
    m_limits.groupsPerReason = std::max(m_limits.groupsPerReason, 0);
    m_limits.capacity = std::max(m_limits.capacity, 1);
}

Clock::time_point LogLimiter::now() const { return m_clock ? m_clock->now() : tv::clock().now(); }

// The list runs from the longest quiet streak to the latest, so the ended ones lead it. A
// clock that went back (a test swapping clocks) ends every streak.
void LogLimiter::sweep(Clock::time_point now, QList<Ended>& ended) {
    const bool wentBack = !m_streaks.empty() && now < m_streaks.back().last;
    while (!m_streaks.empty() && (wentBack || now - m_streaks.front().last >= m_limits.quiet))
        drop(m_streaks.begin(), ended);
}

void LogLimiter::drop(Streaks::iterator it, QList<Ended>& ended) {
    if (it->more > 0) ended.append(Ended{it->key, it->more});
    auto byReason = m_index.find(it->key.reason);
    byReason->remove(it->key.group);
    if (byReason->isEmpty()) m_index.erase(byReason);
    if (it->key.group != kOtherGroups && --m_ownGroups[it->key.reason] == 0) m_ownGroups.remove(it->key.reason);
    m_streaks.erase(it);
}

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
    if (it == m_streaks.end() && key.group != kOtherGroups && m_ownGroups.value(key.reason) >= m_limits.groupsPerReason) {
        verdict.key.group = kOtherGroups;
        it = find(verdict.key);
    }
    if (it == m_streaks.end()) {
        if (size() >= m_limits.capacity) drop(m_streaks.begin(), verdict.ended);
        it = m_streaks.insert(m_streaks.end(), Streak{verdict.key, t});
        m_index[verdict.key.reason].insert(verdict.key.group, it);
        if (verdict.key.group != kOtherGroups) ++m_ownGroups[verdict.key.reason];
    } else {
        m_streaks.splice(m_streaks.end(), m_streaks, it);
        it->last = t;
    }
    if (it->written < m_limits.linesPerStreak) {
        ++it->written;
        verdict.write = true;
    } else {
        ++it->more;
    }
    return verdict;
}

QList<LogLimiter::Ended> LogLimiter::end(const Key& key) {
    QList<Ended> ended;
    sweep(now(), ended);
    const auto byReason = m_index.constFind(key.reason);
    if (byReason != m_index.cend()) {
        const auto it = byReason->value(key.group, m_streaks.end());
        if (it != m_streaks.end()) drop(it, ended);
    }
    return ended;
}

QList<LogLimiter::Ended> LogLimiter::expire() {
    QList<Ended> ended;
    sweep(now(), ended);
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

}  // namespace

ConnectionRefusalLog::ConnectionRefusalLog(const Clock* clock, Writer write)
    : m_limiter({.quiet = kRefusalStreakGap}, clock), m_write(write ? std::move(write) : Writer(&writeWarning)) {}

void ConnectionRefusalLog::refused(const QString& reason, const QString& group) {
    const LogLimiter::Verdict verdict = m_limiter.note({reason, group});
    for (const LogLimiter::Ended& e : verdict.ended) {
        const QString from = e.key.group.isEmpty() ? QString() : QLatin1Char(' ') + groupText(e.key.group, {});
        m_write(QStringLiteral("[WebServer] %1 more new connections were refused: %2%3").arg(e.more).arg(e.key.reason, from));
    }
    if (verdict.write)
        m_write(QStringLiteral("[WebServer] new connections are refused: ") + reason +
                (group.isEmpty() ? QString() : QLatin1Char(' ') + group));
}

UpgradeRefusalLog::UpgradeRefusalLog(const Clock* clock, Writer write)
    : m_limiter({.quiet = kRefusalStreakGap}, clock), m_write(write ? std::move(write) : Writer(&writeWarning)) {}

void UpgradeRefusalLog::refused(const QString& address, const QString& group, const QString& why) {
    const LogLimiter::Verdict verdict = m_limiter.note({kUpgrade, group});
    summarize(verdict.ended);
    if (verdict.write) m_write(QStringLiteral("[WebServer] WebSocket refused from %1: %2").arg(address, why));
}

void UpgradeRefusalLog::accepted(const QString& group) { summarize(m_limiter.end({kUpgrade, group})); }

void UpgradeRefusalLog::summarize(const QList<LogLimiter::Ended>& ended) {
    for (const LogLimiter::Ended& e : ended)
        m_write(QStringLiteral("[WebServer] %1 more WebSocket upgrades from %2 were refused")
                    .arg(e.more)
                    .arg(groupText(e.key.group, QStringLiteral("the loopback address"))));
}

}  // namespace tv::remote
