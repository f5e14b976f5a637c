// The remote-control dialog in the real program on Xvfb + openbox: opened from the clock
// menu while the server runs (green stop button, port box disabled), its QR code decodes to
// the link with the pairing key; Stop turns the button red and frees the port box; Start on
// a port another process holds fails after the program's three-second wait; a WebSocket
// client that connects closes the dialog. Screenshots of each state are kept with the run.
// The program runs through its entry with a test hand (the shell driver), so the menu row
// and the message box's close button are found by name.

#include "DesktopSupport.h"
#include "../tools/PictureChecks.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace e2e;
using picturechecks::zbar;

namespace {

// The pixels of exactly `rgb` inside `r`: how many, and their bounding box.
struct Spot {
    int count = 0;
    QRect box;
};

Spot colourSpot(const QImage& shot, const QRect& r, QRgb rgb) {
    Spot s;
    for (int y = r.top(); y <= r.bottom() && y < shot.height(); ++y)
        for (int x = r.left(); x <= r.right() && x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) {
                ++s.count;
                s.box |= QRect(x, y, 1, 1);
            }
    return s;
}

// Pixels that differ between two screenshots inside `r`.
int changedPixels(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.rect().contains(x, y) && b.rect().contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

int freePort() {
    for (int port = 50000 + int(QCoreApplication::applicationPid() % 10000); port < 65535; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port))) return port;
    }
    return 0;
}

QString httpStatus(int port) {
    return runOut(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                           QStringLiteral("%{http_code}"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
}


const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

}  // namespace

class TestRemoteDialogE2e : public QObject {
    Q_OBJECT
    e2e::Fixture m_fx{this};
    int m_port = 0;
    std::optional<Geometry> m_dialog;
    QRect m_button;      // the start/stop button, as found in the first screenshot
    QImage m_running;    // the dialog while the server runs

    QString shot(const QString& name) const {
        QDir().mkpath(m_fx.filePath(QStringLiteral("shots")));
        return m_fx.filePath(QStringLiteral("shots/") + name);
    }
    QString pairingKey() const {
        QFile keyFile(m_fx.home().dataDir() + QStringLiteral("/pairing.key"));
        return keyFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(keyFile.readAll()).trimmed() : QString();
    }
    QString programLog() const {
        QFile f(m_fx.home().dataDir() + QStringLiteral("/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits for the message box, keeps its screenshot and closes it with its own close button.
    bool closeBox(const QString& shotName) {
        if (!waitFor([] { return mappedWindow(QStringLiteral("^Notice")); }, 15000)) return false;
        QTest::qWait(tvtest::scaled(300));  // drawn for the picture kept for a look; no check reads it
        screenshot(shot(shotName));
        if (!m_fx.clickOn(QStringLiteral("MessageBox/tvFrameClose"))) return false;  // the frame's close button
        return waitFor([] { return !mappedWindow(QStringLiteral("^Notice")).has_value(); }, 15000);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        m_port = freePort();
        QVERIFY(m_port > 0);
        QVERIFY(m_fx.writeSettings(QJsonObject{{"NetPort", m_port}, {"ShowIntroWnd", false}, {"LanguageSel", "en-US"}}));
        QVERIFY(m_fx.startWithHand());
        // the server starts with the program
        QTRY_COMPARE_WITH_TIMEOUT(httpStatus(m_port), QStringLiteral("200"), tvtest::scaled(30000));
    }

    void cleanupTestCase() {
        m_fx.stopProgram();
        m_fx.keepWorkIfFailed();
    }

    void cleanup() {
        m_fx.keepWorkIfFailed();
    }

    void dialogShowsTheRunningServer() {
        std::optional<Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(30000));
        clickAt(clock->rect.center(), 3);
        std::optional<Geometry> menu;
        QTRY_VERIFY_WITH_TIMEOUT((menu = mappedWindow(QStringLiteral("^SharedMenuWnd$"), 10)).has_value(), tvtest::scaled(10000));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:RemoteCtrl_str")));
        QTRY_VERIFY_WITH_TIMEOUT((m_dialog = mappedWindow(QStringLiteral("^Remote Control$"))).has_value(), tvtest::scaled(10000));
        QCOMPARE(m_dialog->rect.width(), 370);
        // Wait until the addresses are listed and the QR code drawn: its link can be read.
        QString link;
        QTRY_VERIFY_WITH_TIMEOUT(
            (m_running = screenshot(shot(QStringLiteral("remote-running.png"))), !m_running.isNull())
                && !(link = zbar(m_running.copy(m_dialog->rect).scaled(m_dialog->rect.size() * 2),
                                 shot(QStringLiteral("dialog.png")))).isEmpty(),
            tvtest::scaled(30000));
        const Spot green = colourSpot(m_running, m_dialog->rect, kGreen);
        QVERIFY2(green.count > 200, "the stop button is green while the server runs");
        QCOMPARE(colourSpot(m_running, m_dialog->rect, kRed).count, 0);
        m_button = green.box;

        // the QR code on the screen holds the link with the pairing key
        const QString key = pairingKey();
        QVERIFY(!key.isEmpty());
        QVERIFY2(link.startsWith(QStringLiteral("http://")) && link.endsWith(QStringLiteral(":%1/#key=%2").arg(m_port).arg(key)),
                 qPrintable(link));
        // the key stays out of config.js
        QVERIFY(!runOut(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/config.js").arg(m_port)})
                     .contains(key));
    }

    void stopTurnsTheButtonRedAndFreesThePortBox() {
        QVERIFY(m_dialog);
        clickAt(m_button.center());
        QVERIFY(closeBox(QStringLiteral("remote-stop-box.png")));
        // The port box, left of the start/stop button on its row, is drawn anew (enabled)
        // while the rest of the dialog above that row stays as it was.
        const QRect portRow(m_dialog->rect.left(), m_button.top(), m_button.left() - m_dialog->rect.left() - 2, m_button.height());
        // the dialog drawn after Stop: a red button and a port row drawn anew (how many of the
        // two are not, in the last picture)
        const QImage stopped = picturechecks::shootUntil(
                                   [&] { return screenshot(shot(QStringLiteral("remote-stopped.png"))); },
                                   [&](const QImage& s) {
                                       return double((colourSpot(s, m_dialog->rect, kRed).count <= 200) + (changedPixels(m_running, s, portRow) <= 50));
                                   },
                                   [](double wrong) { return wrong == 0; })
                                   .picture;
        QVERIFY2(colourSpot(stopped, m_dialog->rect, kRed).count > 200, "the start button is red after Stop");
        QCOMPARE(colourSpot(stopped, m_dialog->rect, kGreen).count, 0);
        QCOMPARE(httpStatus(m_port), QStringLiteral("000"));
        QVERIFY2(changedPixels(m_running, stopped, portRow) > 50, "the port row looks the same after Stop");
        const QRect above(m_dialog->rect.left(), m_dialog->rect.top() + 40, m_dialog->rect.width(), m_button.top() - m_dialog->rect.top() - 50);
        QCOMPARE(changedPixels(m_running, stopped, above), 0);
    }

    // Another process holds the port: Start waits about three seconds for it, then fails.
    void startOnAHeldPortFailsAfterItsWait() {
        QVERIFY(m_dialog);
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import socket,sys\n"
                                                           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                                           "s.bind(('0.0.0.0', %1)); s.listen(); print('held', flush=True)\n"
                                                           "sys.stdin.read()")
                                                .arg(m_port)});
        QVERIFY(holder.waitForReadyRead(tvtest::scaled(10000)));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

        QElapsedTimer t;
        t.start();
        clickAt(m_button.center());
        QTRY_VERIFY_WITH_TIMEOUT(mappedWindow(QStringLiteral("^Notice")).has_value(), tvtest::scaled(15000));
        const qint64 waited = t.elapsed();
        // The program's own wait of three seconds is a promise (fixed); what comes after it
        // (the message box showing) is work, and takes the time scale.
        QVERIFY2(waited >= 2800 && waited < 3000 + tvtest::scaled(5000), qPrintable(QStringLiteral("the failure came after %1 ms").arg(waited)));
        QVERIFY(closeBox(QStringLiteral("remote-port-held-box.png")));
        // the server gave up on the port after its wait (the -30 result), past the firewall's refusal
        QVERIFY(programLog().contains(QRegularExpression(QStringLiteral("%1 \\S+ 3000ms").arg(m_port))));
        QVERIFY(programLog().contains(QStringLiteral("no supported firewall tool found")));
        const QImage failed = screenshot(shot(QStringLiteral("remote-port-held.png")));
        QVERIFY2(colourSpot(failed, m_dialog->rect, kRed).count > 200, "the button stays red");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(tvtest::scaled(5000)));
    }

    // Start again (no firewall tool here: the server starts anyway), then a phone connects.
    void aConnectingClientClosesTheDialog() {
        QVERIFY(m_dialog);
        clickAt(m_button.center());
        QVERIFY(closeBox(QStringLiteral("remote-restart-box.png")));
        QCOMPARE(httpStatus(m_port), QStringLiteral("200"));
        const auto green = picturechecks::shootUntil([&] { return screenshot(shot(QStringLiteral("remote-restarted.png"))); },
                                                     [&](const QImage& s) { return double(colourSpot(s, m_dialog->rect, kGreen).count); },
                                                     [](double count) { return count > 200; });
        QVERIFY2(green.measure > 200, qPrintable(QStringLiteral("%1 green pixels after Start").arg(green.measure)));
        QVERIFY(mappedWindow(QStringLiteral("^Remote Control$")).has_value());

        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import asyncio, sys, websockets\n"
                                                           "async def main():\n"
                                                           "    async with websockets.connect(sys.argv[1]) as ws:\n"
                                                           "        for _ in range(5): print(await ws.recv(), flush=True)\n"
                                                           "asyncio.run(main())"),
                      QStringLiteral("ws://127.0.0.1:%1/ws?key=%2").arg(m_port).arg(pairingKey())});
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Remote Control$")).has_value(), tvtest::scaled(10000));
        // On a quick machine the client has read its five frames and ended while the test
        // waited for the dialog; waitForFinished answers false for a process already ended.
        QVERIFY(client.state() == QProcess::NotRunning || client.waitForFinished(tvtest::scaled(10000)));
        const QString frames = QString::fromUtf8(client.readAllStandardOutput());
        QCOMPARE(client.exitCode(), 0);
        QVERIFY2(frames.startsWith(QStringLiteral("cmdd=CtrlMode")), qPrintable(frames));
        screenshot(shot(QStringLiteral("remote-closed-by-client.png")));
    }
};

QTEST_GUILESS_MAIN(TestRemoteDialogE2e)
#include "test_remote_dialog_e2e.moc"
