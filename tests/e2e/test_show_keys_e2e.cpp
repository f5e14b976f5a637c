// The hot keys during a show in the real program, over a real Chromium show on Xvfb +
// openbox: while the show is timed, the pause key (F3, Chromium's Find) and the reset key
// (F7, its caret browsing) act in Tarnvel only and the page's key listener sees nothing of
// them; a key that does not act (F2 in semi-manual mode) and the keys after the show reach
// the page.

#include "DesktopSupport.h"
#include "PhoneClient.h"

#include <QtTest>

#include <QDir>
#include <QJsonObject>
#include <QUrl>

#include <X11/keysym.h>

#include "../tools/KeyGrabProbe.h"

using namespace e2e;

namespace {

// The page paints what its keydown listener saw: red for F3 or F7, green for "x", blue for
// F2 (black while it saw none of them). Its title names a PDF, as Chromium's own PDF viewer
// does, so its full screen is taken for a show.
const char* kPage = R"HTML(<!doctype html>
<html><head><title>deck.pdf</title><style>html, body { margin: 0; height: 100%; background: #000; }</style></head>
<body><script>
let seen = {f: false, x: false, f2: false};
document.addEventListener('keydown', e => {
  if (e.key === 'F3' || e.key === 'F7') seen.f = true;
  if (e.key === 'x') seen.x = true;
  if (e.key === 'F2') seen.f2 = true;
  document.body.style.background = `rgb(${seen.f ? 255 : 0}, ${seen.x ? 255 : 0}, ${seen.f2 ? 255 : 0})`;
});
</script></body></html>
)HTML";

// Whether another client (the program) holds the key.
bool keyHeldByAnother(KeySym sym) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool held = tvtest::keyHeldByAnother(d, sym);
    XCloseDisplay(d);
    return held;
}

}  // namespace

class TestShowKeysE2e : public QObject {
    Q_OBJECT

    Fixture m_fx{this};

    QString mainLog() const { return QString::fromUtf8(fileBytes(m_fx.home().dataDir() + QStringLiteral("/logs/log.txt"))); }

    // The page's colour, away from the clock.
    QRgb pageColour(const QString& name) {
        const QImage shot = screenshot(m_fx.filePath(QStringLiteral("shots/") + name));
        QPoint at(20, shot.height() - 20);
        if (auto clock = mappedClock(); clock && clock->rect.contains(at)) at = QPoint(shot.width() / 2, shot.height() - 20);
        return shot.isNull() ? 0 : shot.pixel(at) & 0xFFFFFF;
    }
    void key(const QString& name) { xdo({QStringLiteral("key"), name}); }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_fx.filePath(QStringLiteral("shots")));
    }

    void cleanup() {
        m_fx.endCase();
    }

    void hotKeysDuringAChromiumShowActInTarnvelOnly() {
        QFile page(m_fx.filePath(QStringLiteral("deck.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kPage);
        page.close();
        // Semi-manual mode: pause F3 and reset F7 act, the start/stop key F2 does not.
        QVERIFY(m_fx.writeTimingSettings({},
                                         {{QStringLiteral("ShowIntroWnd"), false},
                                          {QStringLiteral("LanguageSel"), QStringLiteral("en-US")},
                                          {QStringLiteral("EnabelManualCtrol"), true},
                                          {QStringLiteral("cleanManualCtrol"), false},
                                          {QStringLiteral("StartStopKey"), QStringLiteral("F2")},
                                          {QStringLiteral("ToggleKey"), QStringLiteral("F3")},
                                          {QStringLiteral("ResetKey"), QStringLiteral("F7")},
                                          {QStringLiteral("PauseSilently"), true},
                                          {QStringLiteral("NotQuitTimingSec"), 0},
                                          {QStringLiteral("NetPort"), freeLoopbackPort()}}));
        QVERIFY(m_fx.start());
        QVERIFY(!keyHeldByAnother(XK_F3));   // idle: the keys are only watched

        const QString id = m_fx.startViewer(
            QStringLiteral("chromium"),
            {QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=") + m_fx.filePath(QStringLiteral("chromium")),
             QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
             QStringLiteral("--password-store=basic"), QStringLiteral("--disable-features=Translate"),
             QStringLiteral("--start-fullscreen"), QUrl::fromLocalFile(page.fileName()).toString()},
            QStringLiteral("^deck\\.pdf - Chromium$"));
        QVERIFY2(!id.isEmpty(), "Chromium did not show the page");
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: deck.pdf")), tvtest::scaled(30000));
        QTRY_VERIFY_WITH_TIMEOUT(keyHeldByAnother(XK_F3) && keyHeldByAnother(XK_F7), tvtest::scaled(10000));
        QVERIFY(!keyHeldByAnother(XK_F2));
        QCOMPARE(pageColour(QStringLiteral("start.png")), QRgb(0x000000));

        key(QStringLiteral("F3"));   // pause
        QTRY_VERIFY_WITH_TIMEOUT(mainLog().contains(QStringLiteral("Current state: Running")), tvtest::scaled(10000));
        key(QStringLiteral("F3"));   // resume
        QTRY_VERIFY_WITH_TIMEOUT(mainLog().contains(QStringLiteral("Resuming from pause.")), tvtest::scaled(10000));
        // F7 (reset) is held by the program, so it goes there; the page's answer to the F2 sent
        // after it shows that it saw nothing of F3 and F7 by then (no Find bar or caret dialog
        // took the keys), then "x" reaches the page as well.
        key(QStringLiteral("F7"));
        key(QStringLiteral("F2"));
        QTRY_COMPARE_WITH_TIMEOUT(pageColour(QStringLiteral("f2.png")), QRgb(0x0000FF), tvtest::scaled(10000));
        key(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(pageColour(QStringLiteral("keys.png")), QRgb(0x00FFFF), tvtest::scaled(10000));

        // Out of full screen the show ends; its keys are given back and reach the page.
        key(QStringLiteral("F11"));
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("End Show: deck.pdf")), tvtest::scaled(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!keyHeldByAnother(XK_F3) && !keyHeldByAnother(XK_F7), tvtest::scaled(10000));
        key(QStringLiteral("F3"));
        QTRY_COMPARE_WITH_TIMEOUT(pageColour(QStringLiteral("after.png")), QRgb(0xFFFFFF), tvtest::scaled(10000));
    }
};

QTEST_GUILESS_MAIN(TestShowKeysE2e)
#include "test_show_keys_e2e.moc"
