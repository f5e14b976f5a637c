// End to end on Xvfb + openbox: a valid settings file whose clock is 2147483647 pixels wide
// and high. The program starts, times an evince show with a counting clock no larger than the
// screen, quits in order, and its peak memory stays near that of a normal clock's run.

#include "DesktopSupport.h"

#include <QtTest>

#include <QTemporaryDir>

namespace {

qint64 peakKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const auto m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

}  // namespace

class TestEndToEndClockSize : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    qint64 m_normalPeak = -1;

    // One run: the program with the clock's rectangle (none: its default), one evince show
    // on deck.pdf while the clock counts, then an orderly quit; the run's peak RSS in KiB.
    void showAndQuit(const QString& run, const QJsonObject& rect, qint64& peak) {
        const QString data = m_fx.freshHome(run).dataDir();
        QJsonObject extra;
        if (!rect.isEmpty()) extra.insert(QStringLiteral("WndRect"), rect);
        QVERIFY(m_fx.writeTimingSettings({}, extra));
        QVERIFY(m_fx.start());

        const QString id = m_fx.startViewer(QStringLiteral("evince"),
                                                   {QStringLiteral("--presentation"), m_fx.filePath(QStringLiteral("deck.pdf"))},
                                                   QStringLiteral("^deck\\.pdf$"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(e2e::runLogText(data).contains(QStringLiteral("Start Show: deck.pdf")), tvtest::scaled(5000));
        std::optional<e2e::Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = e2e::mappedClock()).has_value(), tvtest::scaled(5000));
        QVERIFY2(clock->rect.width() <= 1920 && clock->rect.height() <= 1080,
                 qPrintable(QStringLiteral("clock %1 x %2").arg(clock->rect.width()).arg(clock->rect.height())));
        // The clock counts: its picture changes from one second to the next.
        const QString shot = m_fx.filePath(run + QStringLiteral(".png"));
        const QImage first = e2e::screenshot(shot).copy(clock->rect);
        QVERIFY(!first.isNull());
        // (qWaitFor keeps to its time limit however long each screenshot takes; a tick every
        // second is a promise of the program, so the limit is not scaled.)
        QVERIFY(QTest::qWaitFor([&] { return e2e::screenshot(shot).copy(clock->rect) != first; }, 3000));

        e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                                                QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(e2e::runLogText(data).contains(QStringLiteral("End Show: deck.pdf")), tvtest::scaled(5000));
        peak = peakKiB(m_fx.program()->processId());
        QVERIFY(peak > 0);
        m_fx.stopViewer();
        m_fx.program()->terminate();  // the orderly quit
        QVERIFY(m_fx.program()->waitForFinished(tvtest::scaled(10000)));
        QCOMPARE(m_fx.program()->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_fx.program()->exitCode(), 0);
        QVERIFY(e2e::runLogText(data).contains(QStringLiteral("Program closed")));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("deck.pdf")), 2);
    }

    void cleanup() { m_fx.endCase(); }

    // The figure to compare with (runs first).
    void normalClockRun() { showAndQuit(QStringLiteral("normal"), {}, m_normalPeak); }

    void hugeClockStartsTimesAndQuits() {
        QVERIFY(m_normalPeak > 0);
        qint64 peak = -1;
        showAndQuit(QStringLiteral("huge"),
                    {{QStringLiteral("X"), 100}, {QStringLiteral("Y"), 100},
                     {QStringLiteral("Width"), 2147483647}, {QStringLiteral("Height"), 2147483647}},
                    peak);
        if (QTest::currentTestFailed()) return;
        qInfo("peak RSS with a show: normal clock %lld KiB, huge clock %lld KiB", m_normalPeak, peak);
        QVERIFY2(peak <= m_normalPeak * 16 / 10, qPrintable(QStringLiteral("peak %1 KiB, normal %2 KiB").arg(peak).arg(m_normalPeak)));
    }
};

QTEST_MAIN(TestEndToEndClockSize)
#include "test_e2e_clock_size.moc"
