// What a stranger's refused attempts write to the main log of the real server: peers in a
// network namespace of their own, with a whole /21 of source addresses routed to them (so
// the host's neighbour table holds one entry, not one per address).

#include "RemoteTestSupport.h"
#include "../../tools/TimeScale.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "remote/LogLimiter.h"
#include "remote/QtMessageLimit.h"
#include "remote/WebServer.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

namespace {

const QString kConnPeer = QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/remote/conn_peer.py");
const QString kLogPeer = QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/remote/log_peer.py");
const QString kPython = QStringLiteral("/usr/bin/python3");

// A program's exit code and standard output, trimmed; code -1 when it did not end in time.
std::pair<int, QString> run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
}

bool ip(const QStringList& args) { return run(QStringLiteral("ip"), args).first == 0; }

// The namespace "tvlog<pid>" behind a veth pair: the host end has hostAddr, the peer end
// peerAddr; every address of the /21 `block` is the peer's (a local route on its
// loopback), and the host routes the block to peerAddr.
class ManyAddressPeer {
public:
    QString hostAddr, peerAddr, block;

    ~ManyAddressPeer() {
        if (!m_route.isEmpty()) ip({QStringLiteral("route"), QStringLiteral("del"), m_route});
        if (!m_made) return;
        ip({QStringLiteral("link"), QStringLiteral("del"), m_hostIf});
        ip({QStringLiteral("netns"), QStringLiteral("del"), m_ns});
    }

    // Empty when the peer is up, else what failed.
    QString create() {
        const qint64 pid = QCoreApplication::applicationPid();
        m_ns = QStringLiteral("tvlog%1").arg(pid);
        m_hostIf = QStringLiteral("tvl%1").arg(pid % 100000);
        const int octet = 16 + int(pid % 200);
        hostAddr = QStringLiteral("10.232.%1.1").arg(octet);
        peerAddr = QStringLiteral("10.232.%1.2").arg(octet);
        if (!ip({QStringLiteral("netns"), QStringLiteral("add"), m_ns}))
            return QStringLiteral("cannot create a network namespace here (needs root and iproute2)");
        m_made = true;
        const QStringList host = {QStringLiteral("link add %1 type veth peer name tvpeer netns %2").arg(m_hostIf, m_ns),
                                  QStringLiteral("addr add %1/24 dev %2").arg(hostAddr, m_hostIf),
                                  QStringLiteral("link set %1 up").arg(m_hostIf)};
        for (const QString& line : host)
            if (!ip(line.split(QLatin1Char(' ')))) return QStringLiteral("ip ") + line + QStringLiteral(" failed");
        // A block no other run of this test holds (a route to it exists while one does).
        for (int i = 0; i < 32 && m_route.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("10.233.%1.0/21").arg(8 * int((pid + i) % 32));
            if (ip({QStringLiteral("route"), QStringLiteral("add"), candidate, QStringLiteral("via"), peerAddr, QStringLiteral("dev"), m_hostIf,
                    QStringLiteral("onlink")}))
                m_route = candidate;
        }
        if (m_route.isEmpty()) return QStringLiteral("no free /21 in 10.233.0.0/16 for the peer's addresses");
        block = m_route;
        const QStringList peer = {QStringLiteral("addr add %1/24 dev tvpeer").arg(peerAddr), QStringLiteral("link set tvpeer up"),
                                  QStringLiteral("link set lo up"), QStringLiteral("route add local %1 dev lo").arg(block)};
        for (const QString& line : peer)
            if (!ip(QStringList{QStringLiteral("-n"), m_ns} + line.split(QLatin1Char(' '))))
                return QStringLiteral("ip -n ") + m_ns + QLatin1Char(' ') + line + QStringLiteral(" failed");
        auto up = [&](const QStringList& show) { return run(QStringLiteral("ip"), show).second.contains(QLatin1String("state UP")); };
        const bool bothUp = tvtest::spinUntil([&] {
            return up({QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), m_hostIf}) &&
                   up({QStringLiteral("-n"), m_ns, QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("tvpeer")});
        }, tvtest::scaled(15000));
        return bothUp ? QString() : QStringLiteral("the veth pair did not come up");
    }

    // The i-th address of the block (i < 2046).
    QString address(int i) const {
        const QStringList octets = block.section(QLatin1Char('/'), 0, 0).split(QLatin1Char('.'));
        const int n = i + 1;
        return QStringLiteral("10.233.%1.%2").arg(octets[2].toInt() + n / 256).arg(n % 256);
    }

    // A program run inside the namespace: its standard output, trimmed.
    QString exec(const QStringList& command, int timeoutMs) const {
        return run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_ns} + command, timeoutMs).second;
    }

private:
    QString m_ns, m_hostIf, m_route;
    bool m_made = false;
};

QList<QByteArray> containing(const QList<QByteArray>& lines, const QByteArray& text) {
    QList<QByteArray> found;
    for (const QByteArray& line : lines)
        if (line.contains(text)) found << line;
    return found;
}

}  // namespace

class TestWebServerLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<ManyAddressPeer> m_peer;
    QString m_peerFailure;

private slots:
    void initTestCase() {
        QVERIFY(tvtest::prepareServerData(m_dir.path()));
        m_port = tvtest::freePort();
        QCOMPARE(tvtest::startServer(m_port), 0);
        auto peer = std::make_unique<ManyAddressPeer>();
        m_peerFailure = peer->create();
        if (m_peerFailure.isEmpty()) m_peer = std::move(peer);
    }

    void cleanupTestCase() {
        WebServer::Stop();
        m_peer.reset();
        tv::setClock(nullptr);
        Log::CloseAndFlush();
    }

    // One address holds all the places it may while another comes and goes: each round an
    // accepted connection from one and a refused one from the other. Accepting the one does
    // not end the other's streak, so the log holds one line for the refusals, not one per
    // round.
    void refusalsBetweenAcceptsWriteOneLine() {
        if (!m_peer) QSKIP(qPrintable(m_peerFailure));
        const QString a = m_peer->address(0), b = m_peer->address(1);
        const qsizetype before = tvtest::mainLogLines().size();
        const QString out = m_peer->exec({kPython, kLogPeer, m_peer->hostAddr, QString::number(m_port), QStringLiteral("rounds"),
                                          QStringLiteral("2000"), a, b},
                                         tvtest::scaled(60000));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^rounds (\\d+) refused (\\d+)$")).match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        qInfo().noquote() << out;
        QVERIFY2(m.captured(2).toInt() >= 200, qPrintable(out));
        const QList<QByteArray> all = tvtest::mainLogLines();
        QVERIFY2(all.size() >= before, "the main log rolled over");
        const QList<QByteArray> lines = all.mid(before);
        QVERIFY2(lines.size() <= 3, qPrintable(QStringLiteral("%1 lines for \"%2\"").arg(lines.size()).arg(out)));
        QCOMPARE(containing(lines, "[WebServer] new connections are refused: too many connections from " + b.toLatin1()).size(), 1);
    }

    // Keyless handshakes from 1,100 addresses, two from each: a few addresses get lines of
    // their own, the rest share one, and once the streaks end their "N more" lines account
    // for every refusal.
    void keylessHandshakesFromManyAddressesWriteAFewLines() {
        if (!m_peer) QSKIP(qPrintable(m_peerFailure));
        constexpr int kAddresses = 1100, kHandshakes = 2 * kAddresses;
        QStringList sources;
        for (int i = 0; i < kAddresses; ++i) sources << m_peer->address(100 + i);
        const qsizetype before = tvtest::mainLogLines().size();
        QCOMPARE(m_peer->exec({kPython, kConnPeer, m_peer->hostAddr, QString::number(m_port), QStringLiteral("handshakes"),
                               QString::number(kHandshakes), QStringLiteral("--sources"), sources.join(QLatin1Char(','))},
                              tvtest::scaled(180000)),
                 QStringLiteral("done %1").arg(kHandshakes));
        QList<QByteArray> lines = tvtest::mainLogLines();
        QVERIFY2(lines.size() >= before, "the main log rolled over");
        lines = lines.mid(before);
        QVERIFY2(lines.size() <= 10, qPrintable(QStringLiteral("%1 lines written").arg(lines.size())));
        const qsizetype firsts = containing(lines, "[WebServer] WebSocket refused from 10.233.").size();
        QVERIFY2(firsts >= 2 && firsts == lines.size(), lines.join('\n').constData());

        // Ten minutes without a refusal end every streak: the server's timer or the next refusal
        // brings their lines.
        tv::ManualClock later;
        later.advance(std::chrono::hours(24));
        tv::setClock(&later);
        auto realClock = qScopeGuard([] { tv::setClock(nullptr); });
        QCOMPARE(m_peer->exec({kPython, kConnPeer, m_peer->hostAddr, QString::number(m_port), QStringLiteral("handshakes"),
                               QStringLiteral("1"), QStringLiteral("--sources"), m_peer->address(0)},
                              tvtest::scaled(60000)),
                 QStringLiteral("done 1"));
        const QRegularExpression more(QStringLiteral("\\] (\\d+) more WebSocket upgrades from (\\S+( addresses)?) were refused"));
        int counted = 0;
        QVERIFY(tvtest::spinUntil([&] {
            lines = tvtest::mainLogLines().mid(before);
            counted = 0;
            for (const QByteArray& line : lines) {
                const QRegularExpressionMatch m = more.match(QString::fromUtf8(line));
                if (m.hasMatch()) counted += m.captured(1).toInt();
            }
            return firsts + counted == kHandshakes;
        }, tvtest::scaled(5000)));
        QCOMPARE(containing(lines, " more WebSocket upgrades from other addresses were refused").size(), 1);
        // The upgrades' lines: the jump ends the listener's streaks of the test before as well,
        // and the server's timer may write their lines by now.
        const QList<QByteArray> upgradeLines = containing(lines, "WebSocket");
        QVERIFY2(upgradeLines.size() <= 2 * firsts + 1, lines.join('\n').constData());
    }

    // Refusals with no refusal after them: once the streak gap has passed on the process
    // clock, the server's timer writes their "N more" lines, and its stop writes those of
    // the streaks still open. Both roads: refused upgrades from the
    // loopback address (a wrong path) and, with the peer, refused connections of an address
    // over its share.
    void endedStreaksAreWrittenWithoutALaterRefusal() {
        // A manual clock far from every time of the tests before: their streaks end at once.
        tv::ManualClock clock;
        clock.advance(std::chrono::hours(48));
        tv::setClock(&clock);
        auto realClock = qScopeGuard([] { tv::setClock(nullptr); });
        const qsizetype before = tvtest::mainLogLines().size();
        auto lines = [&] {
            const QList<QByteArray> all = tvtest::mainLogLines();
            return all.size() >= before ? all.mid(before) : QList<QByteArray>{};
        };
        auto refuseUpgrades = [&](int n) {
            for (int i = 0; i < n; ++i) {
                QWebSocket ws;
                ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/other").arg(m_port)));
                if (!tvtest::spinUntil([&] { return ws.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated; }, tvtest::scaled(10000)))
                    return false;
            }
            return true;
        };
        const QByteArray loopbackMore = "[WebServer] 2 more WebSocket upgrades from the loopback address were refused";

        QVERIFY(refuseUpgrades(3));
        QString listenerMore;
        if (m_peer) {
            const QString a = m_peer->address(2000), b = m_peer->address(2001);
            const QString out = m_peer->exec({kPython, kLogPeer, m_peer->hostAddr, QString::number(m_port), QStringLiteral("rounds"),
                                              QStringLiteral("10"), a, b},
                                             tvtest::scaled(60000));
            // The peer's count of refusals waits for each close only so long; the server's
            // lines are what counts here.
            QVERIFY2(QRegularExpression(QStringLiteral("^rounds \\d+ refused \\d+$")).match(out).hasMatch(), qPrintable(out));
            listenerMore = QStringLiteral("more new connections were refused: too many connections from ") + b;
        }
        QVERIFY(tvtest::spinUntil([&] { return containing(lines(), "WebSocket refused from 127.0.0.1:").size() == 1; }));
        QVERIFY2(containing(lines(), loopbackMore).isEmpty(), lines().join('\n').constData());

        clock.advance(tv::remote::kRefusalStreakGap);
        QVERIFY2(tvtest::spinUntil([&] {
            const QList<QByteArray> now = lines();
            return containing(now, loopbackMore).size() == 1 &&
                   (listenerMore.isEmpty() || containing(now, listenerMore.toLatin1()).size() == 1);
        }, tvtest::scaled(10000)), lines().join('\n').constData());

        // The stop writes the streaks still open.
        QVERIFY(refuseUpgrades(3));
        QVERIFY(tvtest::spinUntil([&] { return containing(lines(), "WebSocket refused from 127.0.0.1:").size() == 2; }));
        QVERIFY(WebServer::Stop().result());
        QVERIFY2(tvtest::spinUntil([&] { return containing(lines(), loopbackMore).size() == 2; }), lines().join('\n').constData());

        realClock.dismiss();
        tv::setClock(nullptr);
        QCOMPARE(tvtest::startServer(m_port), 0);
    }

    // The toolkit's server messages with no message after them: once their window has passed
    // on the process clock, the server's timer writes how many were dropped, and its stop
    // writes the count of the window still open.
    void toolkitCountsAreWrittenWithoutALaterMessage() {
        static QMutex lock;
        static QStringList seen;
        tv::ManualClock clock;
        clock.advance(std::chrono::hours(72));
        tv::setClock(&clock);
        auto realClock = qScopeGuard([] { tv::setClock(nullptr); });
        // What the tests before left is written before the probe's handler takes the lines.
        tv::remote::flushQtServerMessages();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (!m.startsWith(QLatin1String("toolkit-probe ")) && !m.endsWith(QLatin1String("toolkit layers were dropped)"))) return;
            QMutexLocker l(&lock);
            seen << m;
        });
        // Afterwards the limit sits in front of the toolkit's own handler again.
        auto restore = qScopeGuard([] {
            qInstallMessageHandler(nullptr);
            tv::remote::limitQtServerMessages();
        });
        tv::remote::limitQtServerMessages();
        auto seenNow = [] {
            QMutexLocker l(&lock);
            return seen;
        };
        const QLoggingCategory http("qt.httpserver.request");
        for (int i = 0; i < 25; ++i) qCWarning(http, "toolkit-probe %d", i);
        QCOMPARE(seenNow().size(), tv::remote::kQtServerMessagesPerWindow);

        clock.advance(tv::remote::kQtServerMessageWindow);
        QVERIFY2(tvtest::spinUntil([&] { return seenNow().size() == 21; }, tvtest::scaled(10000)), qPrintable(seenNow().join('\n')));
        QCOMPARE(seenNow().last(), QStringLiteral("(5 more messages of the server's toolkit layers were dropped)"));

        // The stop writes the window still open: each message of it is forwarded or counted.
        for (int i = 0; i < 25; ++i) qCWarning(http, "toolkit-probe %d", 25 + i);
        const qsizetype forwarded = seenNow().size() - 21;
        QVERIFY(WebServer::Stop().result());
        const QStringList after = seenNow().mid(21);
        QCOMPARE(after.size(), forwarded + 1);
        QCOMPARE(after.last(), QStringLiteral("(%1 more messages of the server's toolkit layers were dropped)").arg(25 - forwarded));

        realClock.dismiss();
        tv::setClock(nullptr);
        QCOMPARE(tvtest::startServer(m_port), 0);
    }
};

QTEST_GUILESS_MAIN(TestWebServerLog)
#include "test_web_server_log.moc"
