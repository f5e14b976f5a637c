// The phone's commands in the real program on Xvfb + openbox, sent by a WebSocket client
// (python3-websockets): show/hide of the machine clock, and Start Show of a LibreOffice
// deck in its own format.

#include "DesktopSupport.h"
#include "PhoneClient.h"

#include <QtTest>

#include <QDir>
#include <QJsonObject>

using namespace e2e;

class TestPhoneE2e : public QObject {
    Q_OBJECT

    Fixture m_fx{this};
    int m_port = 0;
    int m_run = 0;

    QString shot(const QString& name) const { return m_fx.filePath(QStringLiteral("shots/%1-%2").arg(m_run).arg(name)); }

    // Starts the program with its server on a free port and the settings given; waits for its key.
    void startWith(const QList<QPair<QString, int>>& entries, QJsonObject extra) {
        m_fx.freshHome(++m_run);
        m_port = freeLoopbackPort();
        QVERIFY(m_port > 0);
        extra.insert(QStringLiteral("NetPort"), m_port);
        extra.insert(QStringLiteral("ShowIntroWnd"), false);
        extra.insert(QStringLiteral("LanguageSel"), QStringLiteral("en-US"));
        QVERIFY(m_fx.writeTimingSettings(entries, extra));
        QVERIFY(m_fx.start());
        QTRY_VERIFY_WITH_TIMEOUT(!pairingKey(m_fx.home().dataDir()).isEmpty(), tvtest::scaled(20000));
    }

    // The clock's picture, twice over a little more than a second: different when it ticks.
    bool clockTicks(const QRect& clock) {
        const QImage first = screenshot(shot(QStringLiteral("tick-a.png"))).copy(clock);
        return QTest::qWaitFor([&] { return screenshot(shot(QStringLiteral("tick-b.png"))).copy(clock) != first; }, 5000);  // a tick: a promise, not scaled
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_fx.filePath(QStringLiteral("shots")));
    }

    void cleanup() {
        m_fx.endCase();
    }

    // With the machine time shown, the phone's show/hide hides the clock and shows it
    // again, telling the time second by second.
    void showHideBringsTheMachineClockBack() {
        startWith({}, {{QStringLiteral("ShowMachineTime"), true}});
        std::optional<Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(30000));
        QVERIFY(clockTicks(clock->rect));
        const QString key = pairingKey(m_fx.home().dataDir());

        phoneSend(m_port, key, {QStringLiteral("cmd=SH")});
        QTRY_VERIFY_WITH_TIMEOUT(!mappedClock().has_value(), tvtest::scaled(10000));
        screenshot(shot(QStringLiteral("hidden.png")));

        phoneSend(m_port, key, {QStringLiteral("cmd=SH")});
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(10000));
        QVERIFY2(clockTicks(clock->rect), "the clock came back but does not tell the time");
    }

    // LibreOffice in front with talk.odp: Start Show from the phone answers success and
    // the show starts (and is timed).
    void startShowOfAnOdpInLibreOffice() {
        QVERIFY(makeDeck(m_fx.path()));
        startWith({{QStringLiteral("talk.odp"), 300}}, {});
        const QString key = pairingKey(m_fx.home().dataDir());
        const QString id = m_fx.startViewer(QStringLiteral("soffice"),
                                            {quietProfile(m_fx.filePath(QStringLiteral("lo"))), QStringLiteral("--norestore"),
                                             m_fx.filePath(QStringLiteral("talk.odp"))},
                                            QStringLiteral("^talk\\.odp - LibreOffice"));
        QVERIFY2(!id.isEmpty(), "LibreOffice did not open the deck");
        const auto inFront = [&] {
            xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
            return runOut(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == id;
        };
        QVERIFY(m_fx.stepDone(QTest::qWaitFor(inFront, tvtest::scaled(20000)), QStringLiteral("activate-LibreOffice")));

        // The program in front is known once the detection has seen the deck in it; until
        // then Start Show answers that it could not start (and sends no key).
        const QString ok = QStringLiteral("msg=File playback started successfully");
        QString answer;
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer = phoneSend(m_port, key, {QStringLiteral("cmd=PlayAFile_1")}, 10)) == ok ||
                answer.contains(QStringLiteral("only PPT")),
            tvtest::scaled(60000));
        QCOMPARE(answer, ok);
        QVERIFY2(!waitMapped(QStringLiteral("^Presenting: talk"), 120000).isEmpty(), "the slide show did not start");
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: talk")), tvtest::scaled(30000));
        screenshot(shot(QStringLiteral("show.png")));
    }
};

QTEST_GUILESS_MAIN(TestPhoneE2e)
#include "test_phone_e2e.moc"
