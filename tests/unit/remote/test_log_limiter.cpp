// The keyed log limiter on a manual clock: a table of event scripts, the server's two
// refusal roads' exact lines, and random scripts compared with a plain model of the rules.

#include "base/Clock.h"
#include "remote/LogLimiter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <chrono>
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

// The rules, written plainly: every streak with the time of its latest event and the order
// of that event; linear searches throughout.
class Model {
public:
    explicit Model(LogLimiter::Limits limits) : m_limits(limits) {}

    QString step(tv::Clock::time_point now, char op, const LogLimiter::Key& key) {
        QList<LogLimiter::Ended> ended;
        // Ended by quiet, or all when the clock went back, in the order of their latest event.
        const bool wentBack = std::any_of(m_s.begin(), m_s.end(), [&](const S& s) { return now < s.last; });
        std::vector<S> gone;
        for (auto it = m_s.begin(); it != m_s.end();) {
            if (wentBack || now - it->last >= m_limits.quiet) {
                gone.push_back(*it);
                it = m_s.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(gone.begin(), gone.end(), [](const S& a, const S& b) { return a.order < b.order; });
        for (const S& s : gone) report(s, ended);
        auto find = [&](const LogLimiter::Key& k) {
            return std::find_if(m_s.begin(), m_s.end(), [&](const S& s) { return s.key == k; });
        };
        if (op == 'x') return render(nullptr, ended);
        if (op == 'e') {
            const auto it = find(key);
            if (it != m_s.end()) {
                report(*it, ended);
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
        if (it == m_s.end()) {
            if (qsizetype(m_s.size()) >= m_limits.capacity) {
                const auto oldest = std::min_element(m_s.begin(), m_s.end(), [](const S& a, const S& b) { return a.order < b.order; });
                report(*oldest, ended);
                m_s.erase(oldest);
            }
            m_s.push_back(S{v.key});
            it = std::prev(m_s.end());
        }
        it->last = now;
        it->order = ++m_order;
        v.write = it->written < m_limits.linesPerStreak;
        (v.write ? it->written : it->more)++;
        return render(&v, ended);
    }

private:
    struct S {
        LogLimiter::Key key;
        tv::Clock::time_point last{};
        long order = 0;
        int written = 0;
        int more = 0;
    };
    static void report(const S& s, QList<LogLimiter::Ended>& ended) {
        if (s.more > 0) ended.append({s.key, s.more});
    }
    LogLimiter::Limits m_limits;
    std::vector<S> m_s;
    long m_order = 0;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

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
        tv::ManualClock clock;
        LogLimiter l({.quiet = 100ms, .linesPerStreak = lines, .groupsPerReason = groups, .capacity = capacity}, &clock);
        QStringList got;
        for (const Step& s : script) got << runStep(l, clock, s);
        QCOMPARE(got.join(QStringLiteral(" | ")), expected);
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
            const LogLimiter::Limits limits{.quiet = std::chrono::milliseconds(1 + rng.bounded(40)),
                                            .linesPerStreak = int(rng.bounded(4)),
                                            .groupsPerReason = int(rng.bounded(5)),
                                            .capacity = 1 + int(rng.bounded(6))};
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
