// The detection loop with the real Panesight.so under Xvfb + openbox: a test client's
// "deck.pdf" window goes into full screen and out again.

#include <QtTest>

#include <atomic>
#include <mutex>

#include "tracking/wndInfoDetect.h"

#include "../../tools/TimeScale.h"

namespace {

// The real provider, counting its queries.
class CountingProvider : public IWndInfoProvider {
public:
    // Public so that the test can query the library directly without raising the counter.
    LinuxWndInfoProvider real{QStringLiteral(TARNVEL_BIN_DIR)};
    std::atomic<int> queries{0};
    bool GetWndsInfo(int mode, QList<WndInfo>& list) override {
        const bool finished = real.GetWndsInfo(mode, list);
        // Counted after the real call returns, so the number stands for completed queries.
        ++queries;
        return finished;
    }
};

}  // namespace

// Two channels meet here: commands go to the client over its standard input and are answered line
// by line, while the detector reports through the doMission hook into m_sent. Each step changes
// the window, waits for the matching message and then checks its name and window id.
class TestDetectionX11 : public QObject {
    Q_OBJECT

    QProcess m_client;
    // Guards m_sent, which the hook appends to while the test reads it.
    std::mutex m_mutex;
    QStringList m_sent;

    // Sends one command and takes one reply line. A timeout gives an empty string, which fails the
    // callers' prefix checks; a reply arriving later would be read as the answer to the next
    // command.
    QString command(const QString& line) {
        m_client.write(line.toUtf8() + '\n');
        while (!m_client.canReadLine())
            if (!m_client.waitForReadyRead(tvtest::scaled(5000))) return QString();
        return QString::fromUtf8(m_client.readLine()).trimmed();
    }
    // Callers end the prefix with the bar, so a longer message name with the same beginning isn't
    // counted.
    int count(const QString& prefix) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_sent.begin(), m_sent.end(), [&](const QString& s) { return s.startsWith(prefix); }));
    }
    // Returns a copy, so callers can use last() or join() without holding the lock.
    QStringList sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private slots:
    void initTestCase() {
        m_client.start(QStringLiteral(TARNVEL_TEST_DIR "/panesight_testclient"), {});
        QVERIFY(m_client.waitForStarted(tvtest::scaled(30000)));
        while (!m_client.canReadLine()) QVERIFY(m_client.waitForReadyRead(tvtest::scaled(5000)));
        // Consumes the greeting; left unread, it would be taken as the reply to the first command.
        QVERIFY(m_client.readLine().startsWith("ready"));
    }
    void cleanupTestCase() {
        m_client.write("quit\n");
        m_client.waitForFinished(tvtest::scaled(3000));
    }

    void deckGoesFullScreenAndBack() {
        auto provider = std::make_shared<CountingProvider>();
        wndInfoDetect::Hooks hooks;
        hooks.doMission = [this](const QString& m, const QString& name, qint64 id) {
            std::lock_guard lock(m_mutex);
            // For a window with id 123 this gives "M_Doc_OpenDoc|deck.pdf|123".
            m_sent << QStringLiteral("%1|%2|%3").arg(m, name).arg(id);
        };
        hooks.appPath = [] { return QString(); };
        hooks.setAppPath = [](const QString&, const QString&) {};
        hooks.showAccessDenied = [] {};
        wndInfoDetect d(provider, hooks);

        const QString created = command(QStringLiteral("new d 640 480 deck.pdf"));
        QVERIFY2(created.startsWith(QStringLiteral("ok d ")), qPrintable(created));
        // Fields count from 0, so "ok d 123" yields "123".
        const QString id = created.section(QLatin1Char(' '), 2, 2);

        // wait until the window manager has mapped the window and the library lists it,
        // so that the first pass already sees the document
        const auto listed = [&] {
            QList<WndInfo> list;
            if (!provider->real.GetWndsInfo(1, list)) return false;
            return std::any_of(list.begin(), list.end(), [&](const WndInfo& w) { return QString::number(w.WndH) == id; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), tvtest::scaled(20000));

        d.StartDetecting();
        // Waits for exactly one message, polling with the event loop running.
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("M_Doc_OpenDoc|")), 1, tvtest::scaled(20000));
        QCOMPARE(sent().last(), QStringLiteral("M_Doc_OpenDoc|deck.pdf|") + id);

        QVERIFY(command(QStringLiteral("fs d 1")).startsWith(QStringLiteral("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("M_Doc_FullScreen|")), 1, tvtest::scaled(20000));
        QCOMPARE(sent().last(), QStringLiteral("M_Doc_FullScreen|deck.pdf|") + id);

        QVERIFY(command(QStringLiteral("fs d 0")).startsWith(QStringLiteral("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("M_Doc_ExitFullScreen|")), 1, tvtest::scaled(20000));
        QCOMPARE(sent().last(), QStringLiteral("M_Doc_ExitFullScreen|deck.pdf|") + id);

        // a few more passes change nothing
        const int seen = provider->queries.load();
        // Counting queries proves that the loop really went round at least five more times, which
        // a fixed delay would not.
        QTRY_VERIFY_WITH_TIMEOUT(provider->queries.load() >= seen + 5, tvtest::scaled(20000));
        d.StopDetecting();
        QCOMPARE(count(QStringLiteral("M_Doc_FullScreen|")), 1);
        QCOMPARE(count(QStringLiteral("M_Doc_ExitFullScreen|")), 1);
        // The total also catches messages of other kinds, which the prefix counts miss; on failure
        // the whole list is printed.
        QVERIFY2(sent().size() == 3, qPrintable(sent().join(QLatin1Char(';'))));
    }
};

QTEST_GUILESS_MAIN(TestDetectionX11)
#include "test_detection_x11.moc"
