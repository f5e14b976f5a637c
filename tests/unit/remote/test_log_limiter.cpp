// The keyed log limiter on a manual clock: a table of event scripts, the server's two
// refusal roads' exact lines, patterns of events through those roads and through the limit
// on the toolkit's server messages, and random scripts compared with a plain model of the
// rules.

#include "base/Clock.h"
#include "remote/LogLimiter.h"
#include "remote/QtMessageLimit.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <vector>

using tv::remote::LogLimiter;
using namespace std::chrono_literals;

namespace {

// One step of a script: advance the clock by `ms`, then `op` on key reason/group.
// Ops: 'n' note, 'e' end, 'x' expire.
struct Step {
    int ms;
    char op;
    const char* reason;
    const char* group;
};

// What a step gave, as text: the ended streaks ("reason/group+N"), then for a note "W"
// (written) or "C" (counted) with the streak's group when it was not the event's own.
QString render(const LogLimiter::Verdict* v, const QList<LogLimiter::Ended>& ended) {
    QStringList parts;
    for (const LogLimiter::Ended& e : ended) parts << QStringLiteral("%1/%2+%3").arg(e.key.reason, e.key.group).arg(e.more);
    if (v) parts << (v->write ? QStringLiteral("W") : QStringLiteral("C")) + (v->key.group == LogLimiter::kOtherGroups ? "*" : "");
    return parts.join(QLatin1Char(' '));
}

QString runStep(LogLimiter& l, tv::ManualClock& clock, const Step& s) {
    clock.advance(std::chrono::milliseconds(s.ms));
    const LogLimiter::Key key{QString::fromLatin1(s.reason), QString::fromLatin1(s.group)};
    if (s.op == 'n') {
        const LogLimiter::Verdict v = l.note(key);
        return render(&v, v.ended);
    }
    return render(nullptr, s.op == 'e' ? l.end(key) : l.expire());
}

// A script's results on a limiter of its own, joined by " | ".
QString runScript(const LogLimiter::Limits& limits, const std::vector<Step>& script) {
    tv::ManualClock clock;
    LogLimiter l(limits, &clock);
    QStringList got;
    for (const Step& s : script) got << runStep(l, clock, s);
    return got.join(QStringLiteral(" | "));
}

// The rules, written plainly: every streak with the time of its latest event and the order
// of that event; linear searches throughout.
class Model {
public:
    explicit Model(LogLimiter::Limits limits) : m_limits(limits) {}

    QString step(tv::Clock::time_point now, char op, const LogLimiter::Key& key) {
        QList<LogLimiter::Ended> ended;
        // Ended by quiet (not the shared streak when it has an age of its own) or age, or all
        // when the clock went back (which forgets the budgets' lines), in the order of their
        // latest event.
        const bool wentBack = std::any_of(m_s.begin(), m_s.end(), [&](const S& s) { return now < s.last; });
        if (wentBack) m_lines.clear();
        std::vector<S> gone;
        for (auto it = m_s.begin(); it != m_s.end();) {
            const bool ownAge = it->key.group == LogLimiter::kOtherGroups && m_limits.sharedAge > tv::Clock::duration::zero();
            const tv::Clock::duration age = ownAge ? m_limits.sharedAge : m_limits.greatestAge;
            if (wentBack || (now - it->last >= m_limits.quiet && !ownAge) || now - it->began >= age) {
                gone.push_back(*it);
                it = m_s.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(gone.begin(), gone.end(), [](const S& a, const S& b) { return a.order < b.order; });
        for (const S& s : gone) report(s, now, ended);
        auto find = [&](const LogLimiter::Key& k) {
            return std::find_if(m_s.begin(), m_s.end(), [&](const S& s) { return s.key == k; });
        };
        if (op == 'x') return render(nullptr, ended);
        if (op == 'e') {
            const auto it = find(key);
            if (it != m_s.end()) {
                report(*it, now, ended);
                m_s.erase(it);
            }
            return render(nullptr, ended);
        }
        LogLimiter::Verdict v;
        v.key = key;
        auto it = find(key);
        if (it == m_s.end() && key.group != LogLimiter::kOtherGroups) {
            const auto own = std::count_if(m_s.begin(), m_s.end(), [&](const S& s) {
                return s.key.reason == key.reason && s.key.group != LogLimiter::kOtherGroups;
            });
            if (own >= m_limits.groupsPerReason) {
                v.key.group = LogLimiter::kOtherGroups;
                it = find(v.key);
            }
        }
        v.write = (it == m_s.end() ? 0 : it->written) < m_limits.linesPerStreak;
        if (v.write && m_limits.budget != std::numeric_limits<int>::max()) {
            // Room for this line and one "N more" line per streak of the reason.
            const auto streaks = std::count_if(m_s.begin(), m_s.end(), [&](const S& s) { return s.key.reason == key.reason; }) +
                                 (it == m_s.end() ? 1 : 0);
            v.write = linesInPeriod(key.reason, now) + 1 + streaks <= m_limits.budget;
            if (!v.write && it == m_s.end()) {
                v.key.group = LogLimiter::kOtherGroups;
                it = find(v.key);
            }
        }
        if (it == m_s.end()) {
            if (qsizetype(m_s.size()) >= m_limits.capacity) {
                const auto oldest = std::min_element(m_s.begin(), m_s.end(), [](const S& a, const S& b) { return a.order < b.order; });
                report(*oldest, now, ended);
                m_s.erase(oldest);
            }
            m_s.push_back(S{v.key, now});
            it = std::prev(m_s.end());
        }
        it->last = now;
        it->order = ++m_order;
        (v.write ? it->written : it->more)++;
        if (v.write) wrote(key.reason, now);
        return render(&v, ended);
    }

private:
    struct S {
        LogLimiter::Key key;
        tv::Clock::time_point began{};
        tv::Clock::time_point last{};
        long order = 0;
        int written = 0;
        int more = 0;
    };
    void report(const S& s, tv::Clock::time_point now, QList<LogLimiter::Ended>& ended) {
        if (s.more == 0) return;
        ended.append({s.key, s.more});
        wrote(s.key.reason, now);
    }
    // The reason's lines less than a budget period ago; a line later than now (the clock
    // went back) forgets them all.
    qsizetype linesInPeriod(const QString& reason, tv::Clock::time_point now) {
        std::vector<tv::Clock::time_point>& lines = m_lines[reason];
        if (std::any_of(lines.begin(), lines.end(), [&](auto t) { return now < t; })) lines.clear();
        return std::count_if(lines.begin(), lines.end(), [&](auto t) { return now - t < m_limits.budgetPeriod; });
    }
    void wrote(const QString& reason, tv::Clock::time_point now) {
        linesInPeriod(reason, now);
        m_lines[reason].push_back(now);
    }
    LogLimiter::Limits m_limits;
    std::vector<S> m_s;
    std::map<QString, std::vector<tv::Clock::time_point>> m_lines;
    long m_order = 0;
};


// ---- Patterns of events through the server's roads ----

// One event of a pattern: when (from the start) and from which address (an index; the
// toolkit's messages have none).
struct Refusal {
    std::chrono::milliseconds at;
    int from;
};
using Pattern = std::vector<Refusal>;

QString addressOf(int i) { return QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255); }

// A line a road wrote, with when (from the start) and how many events it accounts for.
struct Written {
    std::chrono::milliseconds at;
    QString line;
    int events;
};

// Runs a pattern (in order of time) on `clock` from its time now: `event` for each of its
// events, `expire` every kRefusalExpireInterval as the server's timer does, and `flush` at
// `end` as the server's stop does.
template <typename Event, typename Expire, typename Flush>
void drive(tv::ManualClock& clock, const Pattern& pattern, std::chrono::milliseconds end, Event event, Expire expire, Flush flush) {
    using std::chrono::milliseconds;
    const tv::Clock::time_point start = clock.now();
    auto moveTo = [&](milliseconds t) { clock.advance(start + t - clock.now()); };
    const milliseconds interval = tv::remote::kRefusalExpireInterval;
    std::size_t next = 0;
    for (milliseconds tick{0}; tick < end; tick += interval) {
        moveTo(tick);
        expire();
        for (; next < pattern.size() && pattern[next].at < tick + interval; ++next) {
            moveTo(std::max(pattern[next].at, tick));
            event(pattern[next]);
        }
    }
    moveTo(end);
    flush();
}

enum class Road { Upgrades, Listener };

// Runs a pattern through one of the server's refusal roads with its limits on a manual
// clock, the server's expire timer and its stop at `end`.
QList<Written> runRoad(Road road, const Pattern& pattern, std::chrono::milliseconds end) {
    using std::chrono::milliseconds;
    tv::ManualClock clock;
    const tv::Clock::time_point start = clock.now();
    QList<Written> out;
    static const QRegularExpression more(QStringLiteral("^\\[WebServer\\] (\\d+) more "));
    auto write = [&](const QString& line) {
        const QRegularExpressionMatch m = more.match(line);
        out << Written{std::chrono::duration_cast<milliseconds>(clock.now() - start), line, m.hasMatch() ? m.captured(1).toInt() : 1};
    };
    tv::remote::ConnectionRefusalLog listener(&clock, write);
    tv::remote::UpgradeRefusalLog upgrades(&clock, write);
    drive(
        clock, pattern, end,
        [&](const Refusal& r) {
            const QString group = addressOf(r.from);
            if (road == Road::Upgrades)
                upgrades.refused(group + QStringLiteral(":5000"), group, QStringLiteral("missing or wrong pairing key"));
            else
                listener.refused(QStringLiteral("too many connections from"), group);
        },
        [&] { road == Road::Upgrades ? upgrades.expire() : listener.expire(); },
        [&] { road == Road::Upgrades ? upgrades.flush() : listener.flush(); });
    return out;
}

// Where the message handler puts what the toolkit messages' limit hands on (the probe
// messages and the count lines), with when it came.
struct ToolkitLines {
    const tv::Clock* clock;
    tv::Clock::time_point start;
    QList<Written> lines;
};
ToolkitLines* g_toolkitLines = nullptr;

void takeToolkitLine(QtMsgType, const QMessageLogContext&, const QString& m) {
    static const QRegularExpression dropped(QStringLiteral("^\\((\\d+) more messages of the server's toolkit layers were dropped\\)$"));
    if (!g_toolkitLines) return;
    const QRegularExpressionMatch d = dropped.match(m);
    if (!d.hasMatch() && !m.startsWith(QLatin1String("toolkit-probe "))) return;
    g_toolkitLines->lines << Written{std::chrono::duration_cast<std::chrono::milliseconds>(g_toolkitLines->clock->now() - g_toolkitLines->start),
                                     m, d.hasMatch() ? d.captured(1).toInt() : 1};
}

// Runs a pattern of messages of the toolkit's HTTP layer ("toolkit-probe <n>") through the
// process-wide limit on a manual process clock, with the server's expire timer and its stop
// at `end`.
QList<Written> runToolkit(const Pattern& pattern, std::chrono::milliseconds end) {
    tv::remote::flushQtServerMessages();   // what a run before left
    tv::ManualClock clock;
    tv::setClock(&clock);
    ToolkitLines out{&clock, clock.now(), {}};
    const QtMessageHandler previous = qInstallMessageHandler(&takeToolkitLine);
    tv::remote::limitQtServerMessages();
    g_toolkitLines = &out;
    auto restore = qScopeGuard([&] {
        g_toolkitLines = nullptr;
        qInstallMessageHandler(previous);
        tv::setClock(nullptr);
    });
    const QLoggingCategory http("qt.httpserver.request");
    int n = 0;
    drive(
        clock, pattern, end, [&](const Refusal&) { qCWarning(http, "toolkit-probe %d", n++); },
        [] { tv::remote::expireQtServerMessages(); }, [] { tv::remote::flushQtServerMessages(); });
    return out.lines;
}

// Empty when every event is accounted for (its own line, or counted in an "N more" line)
// within `within` of it and the road wrote no more than `bound` lines in any hour;
// otherwise what went wrong.
QString checkAccountingAndBudget(const Pattern& pattern, const QList<Written>& lines, std::chrono::milliseconds within, int bound) {
    using namespace std::chrono;
    int total = 0;
    for (const Written& w : lines) total += w.events;
    if (total != int(pattern.size())) return QStringLiteral("%1 events, %2 in the lines").arg(pattern.size()).arg(total);
    // By `within` after each event, that many events are accounted for.
    qsizetype line = 0;
    int accounted = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const milliseconds due = pattern[i].at + within;
        for (; line < lines.size() && lines[line].at <= due; ++line) accounted += lines[line].events;
        if (accounted < int(i) + 1)
            return QStringLiteral("at %1 s, %2 of the %3 events up to %4 s were in the lines")
                .arg(duration_cast<seconds>(due).count())
                .arg(accounted)
                .arg(i + 1)
                .arg(duration_cast<seconds>(pattern[i].at).count());
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qsizetype j = i;
        while (j < lines.size() && lines[j].at - lines[i].at < hours(1)) ++j;
        if (j - i > bound)
            return QStringLiteral("%1 lines in the hour from %2 s, more than %3").arg(j - i).arg(duration_cast<seconds>(lines[i].at).count()).arg(bound);
    }
    return {};
}

// Builds patterns in order of time.
class PatternBuilder {
public:
    void add(std::chrono::milliseconds at, int from) { m_p.push_back({at, from}); }
    Pattern done() {
        std::stable_sort(m_p.begin(), m_p.end(), [](const Refusal& a, const Refusal& b) { return a.at < b.at; });
        return m_p;
    }

private:
    Pattern m_p;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Pattern)

class TestLogLimiter : public QObject {
    Q_OBJECT

private slots:
    // Each row: limits and a script; the expected results, one per step, joined by " | ".
    void scripts_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<std::vector<Step>>("script");
        QTest::addColumn<QString>("expected");
        // Quiet period 100 ms throughout.
        QTest::newRow("first written, rest counted, quiet ends it before the next")
            << 1 << 8 << 16 << std::vector<Step>{{0, 'n', "r", "a"}, {10, 'n', "r", "a"}, {99, 'n', "r", "a"}, {100, 'n', "r", "a"}}
            << "W | C | C | r/a+2 W";
        QTest::newRow("exactly the quiet period ends a streak, a moment less does not")
            << 1 << 8 << 16 << std::vector<Step>{{0, 'n', "r", "a"}, {99, 'n', "r", "a"}, {99, 'x', "", ""}, {1, 'x', "", ""}}
            << "W | C |  | r/a+1";
        QTest::newRow("events of other keys neither end nor extend a streak")
            << 1 << 8 << 16
            << std::vector<Step>{{0, 'n', "r", "b"}, {0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {50, 'n', "r", "a"},
                                 {0, 'n', "s", "b"}, {50, 'n', "r", "a"}, {0, 'n', "r", "b"}}
            << "W | W | C | C | W | r/b+1 C | W";
        QTest::newRow("a streak without counted events ends without a line")
            << 1 << 8 << 16 << std::vector<Step>{{0, 'n', "r", "a"}, {200, 'n', "r", "a"}, {0, 'e', "r", "a"}} << "W | W | ";
        QTest::newRow("ended by its road: its count at once, the next event starts anew")
            << 1 << 8 << 16 << std::vector<Step>{{0, 'n', "r", "a"}, {1, 'n', "r", "a"}, {1, 'e', "r", "a"}, {1, 'n', "r", "a"},
                                                 {1, 'e', "r", "b"}}
            << "W | C | r/a+1 | W | ";
        QTest::newRow("a full table gives up the streak quiet the longest, with its count")
            << 1 << 8 << 2
            << std::vector<Step>{{0, 'n', "r", "a"}, {1, 'n', "r", "b"}, {1, 'n', "r", "a"}, {1, 'n', "r", "b"},
                                 {1, 'n', "r", "a"}, {1, 'n', "r", "c"}, {1, 'n', "r", "c"}, {1, 'n', "r", "d"}}
            << "W | W | C | C | C | r/b+1 W | C | r/a+2 W";
        QTest::newRow("groups past the limit share one streak, per reason")
            << 1 << 2 << 16
            << std::vector<Step>{{0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {0, 'n', "r", "c"}, {0, 'n', "r", "d"},
                                 {0, 'n', "s", "c"}, {0, 'n', "r", "a"}, {0, 'e', "r", "a"}, {0, 'n', "r", "e"}, {0, 'n', "r", "f"},
                                 {100, 'n', "r", "f"}}
            << "W | W | W* | C* | W | C | r/a+1 | W | C* | r/*+2 W";
        QTest::newRow("several lines per streak before counting")
            << 3 << 8 << 16 << std::vector<Step>{{0, 'n', "q", ""}, {0, 'n', "q", ""}, {0, 'n', "q", ""}, {0, 'n', "q", ""},
                                                 {100, 'n', "q", ""}}
            << "W | W | W | C | q/+1 W";
        QTest::newRow("ended streaks come out oldest first, before the event")
            << 1 << 8 << 16
            << std::vector<Step>{{0, 'n', "r", "a"}, {10, 'n', "r", "b"}, {10, 'n', "r", "a"}, {0, 'n', "r", "b"},
                                 {10, 'n', "r", "c"}, {0, 'n', "r", "c"}, {150, 'n', "r", "d"}}
            << "W | W | C | C | W | C | r/a+1 r/b+1 r/c+1 W";
    }

    void scripts() {
        QFETCH(int, lines);
        QFETCH(int, groups);
        QFETCH(int, capacity);
        QFETCH(std::vector<Step>, script);
        QFETCH(QString, expected);
        QCOMPARE(runScript({.quiet = 100ms, .linesPerStreak = lines, .groupsPerReason = groups, .capacity = capacity}, script), expected);
    }

    // The greatest age and the budget: 1 line per streak, 8 groups of their own unless the
    // row says, quiet period 100 ms, budget period an hour. Age and budget 0: none.
    void agesAndBudgets_data() {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("budget");
        QTest::addColumn<std::vector<Step>>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exactly the greatest age ends a busy streak, a moment less does not; the next event begins anew")
            << 8 << 50 << 0 << std::vector<Step>{{0, 'n', "r", "a"}, {30, 'n', "r", "a"}, {19, 'x', "", ""}, {1, 'x', "", ""}, {0, 'n', "r", "a"}}
            << "W | C |  | r/a+1 | W";
        QTest::newRow("at its greatest age the shared streak ends and begins again naming its next group")
            << 1 << 50 << 0
            << std::vector<Step>{{0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {10, 'n', "r", "c"}, {30, 'n', "r", "a"}, {10, 'x', "", ""},
                                 {1, 'n', "r", "a"}, {0, 'n', "r", "c"}}
            << "W | W* | C* | C | r/*+1 r/a+1 | W | W*";
        QTest::newRow("each event at the streak's age ends it whoever keeps it busy")
            << 8 << 50 << 0 << std::vector<Step>{{0, 'n', "r", "a"}, {25, 'n', "r", "a"}, {25, 'n', "r", "a"}, {25, 'n', "r", "a"}, {25, 'n', "r", "a"}}
            << "W | C | r/a+1 W | C | r/a+1 W";
        // Budget 5: a line and a reserve line for each streak of the reason. Past it no
        // group gets a streak of its own, events are counted in the shared one, and the
        // "N more" lines still come. The other reason has a budget of its own.
        QTest::newRow("past the budget events are counted in the shared streak, whose count is written")
            << 8 << 0 << 5
            << std::vector<Step>{{0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {0, 'n', "r", "c"}, {0, 'n', "r", "d"}, {0, 'n', "r", "a"},
                                 {0, 'n', "s", "a"}, {100, 'x', "", ""}, {0, 'n', "r", "e"}, {100, 'x', "", ""}}
            << "W | W | C* | C* | C | W | r/*+2 r/a+1 | C* | r/*+1";
        QTest::newRow("a line gives its room back a budget period after it was written")
            << 8 << 0 << 3
            << std::vector<Step>{{0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {100, 'x', "", ""}, {3599899, 'n', "r", "c"}, {101, 'n', "r", "d"}}
            << "W | C* | r/*+1 | C* | r/*+1 W";
    }

    void agesAndBudgets() {
        QFETCH(int, groups);
        QFETCH(int, age);
        QFETCH(int, budget);
        QFETCH(std::vector<Step>, script);
        QFETCH(QString, expected);
        QCOMPARE(runScript({.quiet = 100ms,
                            .greatestAge = age ? tv::Clock::duration(std::chrono::milliseconds(age)) : tv::Clock::duration::max(),
                            .groupsPerReason = groups,
                            .capacity = 16,
                            .budget = budget ? budget : std::numeric_limits<int>::max()},
                           script),
                 expected);
    }

    // Patterns of refusals through both refusal roads with the server's limits and timer:
    // every refusal is in a line within the streak gap, no hour has more lines than the
    // budget allows, and where the row names one, an address refused once is named.
    void refusalPatterns_data() {
        using namespace std::chrono;
        QTest::addColumn<Pattern>("pattern");
        QTest::addColumn<int>("minutes");   // how long the pattern runs before the stop
        QTest::addColumn<int>("named");     // an address whose refusal has a line of its own, or -1
        {
            // Nine groups refreshed every 9 minutes keep their streaks from ever being quiet
            // for the streak gap; a tenth address is refused once, in the shared streak.
            PatternBuilder p;
            for (int k = 0; k <= 7; ++k)
                for (int g = 0; g < 9; ++g) p.add(minutes(9 * k) + seconds(g), g);
            p.add(minutes(31) + seconds(30), 9);
            QTest::newRow("nine groups every 9 minutes, a tenth once") << p.done() << 75 << -1;
        }
        {
            // The same with the refreshes just before each greatest age.
            PatternBuilder p;
            for (int k = 0; k <= 7; ++k)
                for (int g = 0; g < 9; ++g) p.add(k * (9min - 1s) + milliseconds(100 * g), g);
            p.add(minutes(40), 9);
            QTest::newRow("nine groups just within each greatest age, a tenth once") << p.done() << 75 << -1;
        }
        {
            // A stranger who waits out the streak gap between bursts from 20 new addresses,
            // three refusals each.
            PatternBuilder p;
            for (int k = 0; k < 36; ++k)
                for (int a = 0; a < 20; ++a)
                    for (int r = 0; r < 3; ++r) p.add(k * (10min + 1s) + milliseconds(100 * a + 10 * r), 20 * k + a);
            QTest::newRow("bursts after each quiet period") << p.done() << 6 * 60 << -1;
        }
        {
            // The same, waiting out only the greatest age, from the same 20 addresses.
            PatternBuilder p;
            for (int k = 0; k < 40; ++k)
                for (int a = 0; a < 20; ++a)
                    for (int r = 0; r < 3; ++r) p.add(k * (9min + 1s) + milliseconds(100 * a + 10 * r), a);
            QTest::newRow("bursts after each greatest age") << p.done() << 6 * 60 << -1;
        }
        {
            PatternBuilder p;
            for (int i = 0; i < 3 * 3600 * 10; ++i) p.add(milliseconds(100 * i), i);
            QTest::newRow("a new address every 100 ms for three hours") << p.done() << 3 * 60 << -1;
        }
        {
            PatternBuilder p;
            for (int i = 0; i < 6 * 60; ++i) p.add(seconds(61 * i), i);
            QTest::newRow("a new address every minute") << p.done() << 6 * 60 + 10 << -1;
        }
        {
            PatternBuilder p;
            for (int i = 0; i < 36; ++i) p.add(i * (10min - 1s), 7);
            QTest::newRow("one address just within each streak gap") << p.done() << 6 * 60 << -1;
        }
        {
            // A normal hour: a phone with a stale key retries all the time; one refusal from a
            // new address is still named.
            PatternBuilder p;
            for (int i = 0; i < 70 * 12; ++i) p.add(seconds(5 * i), 1);
            p.add(minutes(65), 2);
            QTest::newRow("a phone refused all hour, then a new address once") << p.done() << 75 << 2;
        }
        {
            PatternBuilder p;
            p.add(minutes(3), 5);
            QTest::newRow("one refusal") << p.done() << 20 << 5;
        }
        // Random strangers: pauses and address pools that make streaks of their own, share
        // one, wait out quiet periods and greatest ages.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator rng(seed);
            const milliseconds pauses[] = {0ms, 1s, 30s, 9min - 1s, 9min + 1s, 10min - 1s, 10min + 1s};
            const int pools[] = {1, 9, 20, 100000};
            PatternBuilder p;
            milliseconds t{0};
            while (t < 4h) {
                const int pool = pools[rng.bounded(4)];
                const int burst = 1 + int(rng.bounded(30));
                for (int i = 0; i < burst; ++i) p.add(t + milliseconds(i * 50), int(rng.bounded(pool)));
                t += milliseconds(burst * 50) + pauses[rng.bounded(7)];
            }
            QTest::newRow(qPrintable(QStringLiteral("random stranger, seed %1").arg(seed))) << p.done() << 4 * 60 + 20 << -1;
        }
    }

    void refusalPatterns() {
        QFETCH(Pattern, pattern);
        QFETCH(int, minutes);
        QFETCH(int, named);
        for (const Road road : {Road::Upgrades, Road::Listener}) {
            const char* roadName = road == Road::Upgrades ? "upgrades" : "listener";
            const QList<Written> lines = runRoad(road, pattern, std::chrono::minutes(minutes));
            // Lines in any hour: the budget, and an "N more" line of the shared streak for each
            // greatest age (LogLimiter.h).
            const QString fault = checkAccountingAndBudget(pattern, lines, tv::remote::kRefusalStreakGap, tv::remote::kRefusalBudget + 7);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(roadName), fault)));
            if (named < 0) continue;
            const QString address = addressOf(named);
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const Written& w) {
                                     return w.line.endsWith(QStringLiteral("too many connections from ") + address) ||
                                            w.line.contains(QStringLiteral("refused from ") + address + QLatin1Char(':'));
                                 }),
                     qPrintable(QStringLiteral("%1: %2 not named").arg(QLatin1String(roadName), address)));
        }
    }

    // A shared streak with an age of its own ends only at that age, however quiet; the
    // streaks of groups of their own still end when quiet. Budget 3, quiet period 100 ms,
    // the shared streak's age 300 ms.
    void aSharedStreakWithAnAgeOfItsOwn() {
        const std::vector<Step> script{{0, 'n', "r", "a"}, {0, 'n', "r", "b"}, {150, 'x', "", ""}, {0, 'n', "r", "c"},
                                       {149, 'x', "", ""}, {1, 'x', "", ""},   {0, 'n', "r", "d"}};
        QCOMPARE(runScript({.quiet = 100ms, .budget = 3, .sharedAge = 300ms}, script), QStringLiteral("W | C* |  | C* |  | r/*+2 | C*"));
    }

    // Patterns of the toolkit's server messages through the process-wide limit with the
    // server's timer: every message is in a line within the window of it while the budget
    // holds (the row's `within`), within the age of the streak past the budget otherwise
    // (once the timer has looked); no
    // hour has more lines than the budget and that streak's lines; the first window of a
    // pattern is forwarded in full.
    void toolkitMessagePatterns_data() {
        using namespace std::chrono;
        using tv::remote::kQtServerMessageOverflowAge;
        using tv::remote::kQtServerMessageWindow;
        QTest::addColumn<Pattern>("pattern");
        QTest::addColumn<int>("minutes");   // how long the pattern runs before the stop
        QTest::addColumn<int>("within");    // seconds
        const int window = int(seconds(kQtServerMessageWindow).count()), overflow = int(seconds(kQtServerMessageOverflowAge).count());
        {
            PatternBuilder p;
            for (int i = 0; i < 1000; ++i) p.add(minutes(1) + milliseconds(500 + 2 * i), 0);
            QTest::newRow("a burst of real trouble, then quiet") << p.done() << 5 << window;
        }
        {
            PatternBuilder p;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 50; ++i) p.add(k * minutes(61) + milliseconds(100 * i), 0);
            QTest::newRow("a burst every hour") << p.done() << 3 * 60 + 10 << window;
        }
        {
            // A stranger who begins a burst as soon as the window of the last one has ended.
            PatternBuilder p;
            for (int k = 0; k < 3 * 360; ++k)
                for (int i = 0; i < 30; ++i) p.add(k * (kQtServerMessageWindow + 1ms) + milliseconds(50 * i), 0);
            QTest::newRow("bursts after each window") << p.done() << 3 * 60 + 20 << overflow;
        }
        {
            PatternBuilder p;
            for (int k = 0; k < 3 * 300; ++k)
                for (int i = 0; i < 30; ++i) p.add(k * (kQtServerMessageWindow + 2s) + milliseconds(50 * i), 0);
            QTest::newRow("bursts after each quiet window") << p.done() << 3 * 60 + 20 << overflow;
        }
        {
            PatternBuilder p;
            for (int k = 0; k < 3 * 360; ++k) p.add(k * (kQtServerMessageWindow + 1ms), 0);
            QTest::newRow("one message just after each window") << p.done() << 3 * 60 + 20 << overflow;
        }
        {
            PatternBuilder p;
            for (int k = 0; k < 2 * 36000; ++k) p.add(milliseconds(100 * k), 0);
            QTest::newRow("a message every 100 ms for two hours") << p.done() << 2 * 60 + 20 << overflow;
        }
        {
            PatternBuilder p;
            for (int k = 0; k < 18; ++k)
                for (int i = 0; i < 25; ++i) p.add(k * (kQtServerMessageOverflowAge + 1s) + milliseconds(50 * i), 0);
            QTest::newRow("a burst after each age of the streak past the budget") << p.done() << 3 * 60 + 20 << overflow;
        }
        for (quint32 seed = 1; seed <= 8; ++seed) {
            QRandomGenerator rng(seed);
            const milliseconds pauses[] = {0ms, 1s, 9999ms, 10001ms, 1min, 10min - 1s, 10min + 1s};
            PatternBuilder p;
            milliseconds t{0};
            while (t < 3h) {
                const int burst = 1 + int(rng.bounded(60));
                for (int i = 0; i < burst; ++i) p.add(t + milliseconds(i * 50), 0);
                t += milliseconds(burst * 50) + pauses[rng.bounded(7)];
            }
            QTest::newRow(qPrintable(QStringLiteral("random pattern, seed %1").arg(seed))) << p.done() << 3 * 60 + 20 << overflow;
        }
    }

    void toolkitMessagePatterns() {
        QFETCH(Pattern, pattern);
        QFETCH(int, minutes);
        QFETCH(int, within);
        const QList<Written> lines = runToolkit(pattern, std::chrono::minutes(minutes));
        // A window or streak ends `within` after its first message; the timer writes its line
        // when it next looks.
        const QString fault = checkAccountingAndBudget(pattern, lines, std::chrono::seconds(within) + tv::remote::kRefusalExpireInterval,
                                                       tv::remote::kQtServerMessageBudget + 6);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const auto firstWindow = std::count_if(pattern.begin(), pattern.end(), [&](const Refusal& r) {
            return r.at - pattern.front().at < tv::remote::kQtServerMessageWindow;
        });
        const qsizetype shown = std::min<qsizetype>(firstWindow, tv::remote::kQtServerMessagesPerWindow);
        QVERIFY(lines.size() >= shown);
        for (qsizetype i = 0; i < shown; ++i) QCOMPARE(lines[i].line, QStringLiteral("toolkit-probe %1").arg(i));
    }

    // A clock that went back (a test swapping clocks) ends every streak; the limiter reads
    // the process clock when given none.
    void aClockThatWentBackEndsEveryStreak() {
        tv::ManualClock later;
        later.advance(1h);
        tv::setClock(&later);
        auto restore = qScopeGuard([] { tv::setClock(nullptr); });
        LogLimiter l({.quiet = 10min});
        l.note({"r", "a"});
        l.note({"r", "a"});
        l.note({"r", "b"});
        l.note({"r", "b"});
        tv::ManualClock earlier;
        tv::setClock(&earlier);
        const LogLimiter::Verdict v = l.note({"r", "c"});
        QCOMPARE(render(&v, v.ended), QStringLiteral("r/a+1 r/b+1 W"));
        QCOMPARE(l.size(), 1);
    }

    // Another clock put in as the process clock, even one that reads later, ends every
    // streak and forgets the budget's lines: times of two clocks are not compared. Budget 4,
    // quiet period 10 minutes.
    void anotherProcessClockEndsEveryStreak() {
        tv::ManualClock first;
        tv::setClock(&first);
        auto restore = qScopeGuard([] { tv::setClock(nullptr); });
        LogLimiter l({.quiet = 10min, .budget = 4});
        QStringList got;
        for (const char* group : {"a", "a", "b", "c"}) {
            const LogLimiter::Verdict v = l.note({"r", group});
            got << render(&v, v.ended);
        }
        tv::ManualClock second;
        second.advance(1min);
        tv::setClock(&second);
        const LogLimiter::Verdict v = l.note({"r", "d"});
        got << render(&v, v.ended);
        QCOMPARE(got.join(QStringLiteral(" | ")), QStringLiteral("W | C | W | C* | r/a+1 r/*+1 W"));
    }

    // The listener's and the upgrades' lines, word for word.
    void roadLines() {
        tv::ManualClock clock;
        QStringList lines;
        auto write = [&](const QString& line) { lines << line; };
        tv::remote::ConnectionRefusalLog listener(&clock, write);
        listener.refused(QStringLiteral("too many connections from"), QStringLiteral("10.0.0.2"));
        listener.refused(QStringLiteral("too many connections from"), QStringLiteral("10.0.0.2"));
        listener.refused(QStringLiteral("the connection limit is reached"));
        listener.refused(QStringLiteral("the connection limit is reached"));
        listener.refused(QStringLiteral("the connection limit is reached"));
        clock.advance(tv::remote::kRefusalStreakGap);
        listener.refused(QStringLiteral("the descriptor reserve is reached"));
        for (int i = 0; i < 20; ++i)
            listener.refused(QStringLiteral("too many connections from"), QStringLiteral("10.0.1.%1").arg(i));
        clock.advance(tv::remote::kRefusalStreakGap);
        listener.refused(QStringLiteral("the descriptor reserve is reached"));
        QCOMPARE(lines, (QStringList{
                            "[WebServer] new connections are refused: too many connections from 10.0.0.2",
                            "[WebServer] new connections are refused: the connection limit is reached",
                            "[WebServer] 1 more new connections were refused: too many connections from 10.0.0.2",
                            "[WebServer] 2 more new connections were refused: the connection limit is reached",
                            "[WebServer] new connections are refused: the descriptor reserve is reached",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.0",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.1",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.2",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.3",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.4",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.5",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.6",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.7",
                            "[WebServer] new connections are refused: too many connections from 10.0.1.8",
                            "[WebServer] 11 more new connections were refused: too many connections from other addresses",
                            "[WebServer] new connections are refused: the descriptor reserve is reached",
                        }));

        lines.clear();
        tv::remote::UpgradeRefusalLog upgrades(&clock, write);
        upgrades.refused(QStringLiteral("127.0.0.1:4000"), QString(), QStringLiteral("wrong path"));
        upgrades.refused(QStringLiteral("127.0.0.1:4001"), QString(), QStringLiteral("foreign origin"));
        upgrades.refused(QStringLiteral("10.0.0.2:5000"), QStringLiteral("10.0.0.2"), QStringLiteral("missing or wrong pairing key"));
        upgrades.refused(QStringLiteral("10.0.0.2:5001"), QStringLiteral("10.0.0.2"), QStringLiteral("missing or wrong pairing key"));
        upgrades.refused(QStringLiteral("10.0.0.2:5002"), QStringLiteral("10.0.0.2"),
                         QStringLiteral("too many connections from this address"));
        upgrades.accepted(QStringLiteral("10.0.0.2"));   // ends its streak at once
        upgrades.accepted(QStringLiteral("10.0.0.3"));   // has none
        for (int i = 0; i < 12; ++i)
            upgrades.refused(QStringLiteral("10.0.2.%1:6000").arg(i), QStringLiteral("10.0.2.%1").arg(i), QStringLiteral("wrong path"));
        clock.advance(tv::remote::kRefusalStreakGap);
        upgrades.refused(QStringLiteral("10.0.0.2:5003"), QStringLiteral("10.0.0.2"), QStringLiteral("wrong path"));
        QCOMPARE(lines.mid(0, 4), (QStringList{
                                      "[WebServer] WebSocket refused from 127.0.0.1:4000: wrong path",
                                      "[WebServer] WebSocket refused from 10.0.0.2:5000: missing or wrong pairing key",
                                      "[WebServer] 2 more WebSocket upgrades from 10.0.0.2 were refused",
                                      "[WebServer] WebSocket refused from 10.0.2.0:6000: wrong path",
                                  }));
        QCOMPARE(lines.filter(QStringLiteral("WebSocket refused from 10.0.2.")).size(), 8);   // 7 own groups and the shared one
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{
                                                  "[WebServer] 1 more WebSocket upgrades from the loopback address were refused",
                                                  "[WebServer] 4 more WebSocket upgrades from other addresses were refused",
                                                  "[WebServer] WebSocket refused from 10.0.0.2:5003: wrong path",
                                              }));
    }

    // Random scripts (seeded: a failure names its seed) against the model: small tables and
    // few keys, so that eviction, sharing and quiet periods all come up often.
    void agreesWithTheModel() {
        for (quint32 seed = 1; seed <= 400; ++seed) {
            QRandomGenerator rng(seed);
            const bool aged = rng.bounded(3) != 0, budgeted = rng.bounded(3) != 0;
            const LogLimiter::Limits limits{
                .quiet = std::chrono::milliseconds(1 + rng.bounded(40)),
                .greatestAge = aged ? tv::Clock::duration(std::chrono::milliseconds(1 + rng.bounded(60))) : tv::Clock::duration::max(),
                .linesPerStreak = int(rng.bounded(4)),
                .groupsPerReason = int(rng.bounded(5)),
                .capacity = 1 + int(rng.bounded(6)),
                .budget = budgeted ? int(rng.bounded(12)) : std::numeric_limits<int>::max(),
                .budgetPeriod = std::chrono::milliseconds(20 + rng.bounded(180)),
                .sharedAge = rng.bounded(3) == 0 ? tv::Clock::duration(std::chrono::milliseconds(1 + rng.bounded(90))) : tv::Clock::duration::zero()};
            tv::ManualClock clock;
            LogLimiter limiter(limits, &clock);
            Model model(limits);
            const char* reasons[] = {"r", "s"};
            const char* groups[] = {"", "a", "b", "c", "d", "e", "f"};
            for (int i = 0; i < 300; ++i) {
                const quint32 roll = rng.bounded(100);
                const char op = roll < 85 ? 'n' : roll < 95 ? 'e' : 'x';
                Step s{int(rng.bounded(3) == 0 ? rng.bounded(30) : 0), op, reasons[rng.bounded(2)], groups[rng.bounded(7)]};
                // Now and then the clock goes back, as when a test swaps clocks.
                const bool back = rng.bounded(200) == 0;
                if (back) clock.advance(-std::chrono::milliseconds(1 + rng.bounded(50)));
                const QString got = runStep(limiter, clock, s);
                const QString want =
                    model.step(clock.now(), op, {QString::fromLatin1(s.reason), QString::fromLatin1(s.group)});
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("seed %1 step %2 (%3 %4/%5): limiter \"%6\", model \"%7\"")
                                         .arg(seed)
                                         .arg(i)
                                         .arg(QLatin1Char(op))
                                         .arg(QLatin1String(s.reason), QLatin1String(s.group), got, want)));
                QVERIFY(limiter.size() <= limits.capacity);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLogLimiter)
#include "test_log_limiter.moc"
