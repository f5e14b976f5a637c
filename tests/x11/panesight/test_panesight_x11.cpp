// Panesight.so under Xvfb + openbox, with windows of our own test client.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QMutex>
#include <QScopeGuard>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "PanesightHarness.h"
#include "../../tools/TickingWindow.h"

using namespace pstest;

namespace {

// The client stacking order as the window manager keeps it, bottom to top.
QList<qint64> stackingOrder() {
    QList<qint64> out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return out;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_CLIENT_LIST_STACKING";
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    if (a) {
        auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (p) {
            const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
            for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
                out << w[i];
            free(p);
        }
        free(a);
    }
    xcb_disconnect(c);
    return out;
}

} // namespace

class TestPanesightX11 : public QObject {
    Q_OBJECT
    Entry ps;
    TestClient client;

private slots:
    void initTestCase() {
        ps = Entry::load();
        QVERIFY(client.start());
    }

    void fullScreenFlipsTheFlag() {
        const qint64 id = client.newWindow("show", 640, 480, "Presenting: deck");
        QVERIFY(id);
        QCOMPARE(client.send("class show libreoffice LibreOffice"), QByteArray("ok"));
        QJsonObject r;
        QTRY_VERIFY_WITH_TIMEOUT(!(r = Entry::find(ps.list(1), id)).isEmpty(), tvtest::scaled(15000));  // the first window waits for a busy window manager
        QCOMPARE(r["IsFullScreen"].toBool(), false);
        QCOMPARE(r["BundleID"].toString(), QStringLiteral("org.libreoffice.script"));
        QCOMPARE(r["AppName"].toString(), QStringLiteral("LibreOffice"));
        QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("deck"));
        QCOMPARE(r["PID"].toInteger(), client.pid());
        QVERIFY(r["AppPath"].toString().endsWith("/panesight_testclient"));
        QCOMPARE(r["ParentWndH"].toInteger(), 0);
        QCOMPARE(r["Layer"].toInt(), 0);

        QCOMPARE(client.send("fs show 1"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(Entry::find(ps.list(1), id)["IsFullScreen"].toBool(), tvtest::scaled(5000));
        r = Entry::find(ps.list(3), id);
        const QJsonObject rect = r["WndRect"].toObject();
        QCOMPARE(rect["Left"].toInt(), 0);
        QCOMPARE(rect["Top"].toInt(), 0);
        QCOMPARE(rect["Right"].toInt(), 1920);
        QCOMPARE(rect["Bottom"].toInt(), 1080);
        QCOMPARE(r["AddiInfos"].toString(), QStringLiteral("[Match] TopBar:0 (StandardFS); OnScreen(Alpha:1.000000)"));

        QCOMPARE(client.send("fs show 0"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!Entry::find(ps.list(1), id)["IsFullScreen"].toBool(), tvtest::scaled(5000));
        QCOMPARE(client.send("del show"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(Entry::find(ps.list(3), id).isEmpty(), tvtest::scaled(5000));
    }

    void writtenBackToFront() {
        QList<qint64> ids;
        for (const char* k : {"a", "b", "c"})
            ids << client.newWindow(k, 300 + 50 * ids.size(), 200, QByteArray(k) + ".pdf");
        QVERIFY(!ids.contains(0));
        auto textOrder = [&] {
            QList<qint64> out;
            for (const auto& v : QJsonDocument::fromJson(ps.text(1)).array())
                if (ids.contains(v.toObject()["WndH"].toInteger()))
                    out << v.toObject()["WndH"].toInteger();
            return out;
        };
        auto managerOrder = [&] {
            QList<qint64> out;
            for (qint64 w : stackingOrder())
                if (ids.contains(w))
                    out << w;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(textOrder().size(), 3, tvtest::scaled(5000));
        // the manager lists a new window before it raises it: both are read again until it is done
        QTRY_COMPARE_WITH_TIMEOUT(textOrder(), managerOrder(), tvtest::scaled(5000));
        QCOMPARE(client.send("raise a"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(managerOrder().last(), ids[0], tvtest::scaled(5000));
        QCOMPARE(textOrder(), managerOrder());
        QCOMPARE(textOrder().last(), ids[0]);
        for (const char* k : {"a", "b", "c"})
            QCOMPARE(client.send(QByteArray("del ") + k), QByteArray("ok"));
    }

    void ownClockWindowOnlyInRawList() {
        const qint64 id = client.newWindow("clock", 200, 100, "Tarnvel");
        QCOMPARE(client.send("class clock libreoffice LibreOffice"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!Entry::find(ps.list(3), id).isEmpty(), tvtest::scaled(5000));
        QVERIFY(Entry::find(ps.list(1), id).isEmpty());
        QCOMPARE(client.send("del clock"), QByteArray("ok"));
    }

    // This program's own override-redirect clock windows are in the raw list
    // (front-most when mapped, off screen when not), never in the effective
    // one; another program's override-redirect window of that title is not ours.
    void ownOverrideRedirectClockInRawList() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(c));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto clock = [&](bool map) {
            const xcb_window_t w = xcb_generate_id(c);
            const uint32_t values[] = {1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 180, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
            const char title[] = "Tarnvel";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7, title);
            const char cls[] = "tarnvel\0Tarnvel";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
            if (map)
                xcb_map_window(c, w);
            return w;
        };
        const xcb_window_t shown = clock(true);
        const xcb_window_t hidden = clock(false);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const QList<QByteArray> parts = client.send("over theirs 180 60 Tarnvel").split(' ');
        QCOMPARE(parts.size(), 3);
        const qint64 theirs = parts[2].toLongLong();

        const QJsonArray raw = ps.list(3);
        const QJsonObject r = Entry::find(raw, shown);
        QCOMPARE(r["WndTitle"].toString(), QStringLiteral("Tarnvel"));
        QCOMPARE(r["PID"].toInteger(), qint64(::getpid()));
        QCOMPARE(r["AppName"].toString(), QStringLiteral("Tarnvel"));
        QVERIFY(r["AddiInfos"].toString().contains("OnScreen"));
        QCOMPARE(raw.first().toObject()["WndH"].toInteger(), qint64(shown));
        QVERIFY(Entry::find(raw, hidden)["AddiInfos"].toString().contains("OffScreen/Space"));
        QVERIFY(Entry::find(raw, theirs).isEmpty());
        QVERIFY(Entry::find(ps.list(1), shown).isEmpty());
        QCOMPARE(client.send("del theirs"), QByteArray("ok"));
        xcb_disconnect(c);
    }

    void invisibleWindowLeavesEffectiveList() {
        const qint64 id = client.newWindow("ghost", 300, 300, "ghost.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(!Entry::find(ps.list(1), id).isEmpty(), tvtest::scaled(5000));
        QCOMPARE(client.send("opacity ghost 0.005"), QByteArray("ok"));
        QVERIFY(Entry::find(ps.list(1), id).isEmpty());
        QVERIFY(Entry::find(ps.list(3), id)["AddiInfos"].toString().endsWith(",Removed)"));
        QCOMPARE(client.send("del ghost"), QByteArray("ok"));
    }

    void titlesArriveAsUtf8WithEscapes() {
        const QByteArray title = "Presenting: \"Q\\4\" \xE6\xBC\x94\xE7\xA4\xBA \xF0\x9F\x8E\x89";
        const qint64 id = client.newWindow("utf", 300, 300, title);
        QCOMPARE(client.send("class utf libreoffice Weird\"Class"), QByteArray("ok"));
        QJsonObject r;
        QTRY_VERIFY_WITH_TIMEOUT(!(r = Entry::find(ps.list(3), id)).isEmpty(), tvtest::scaled(5000));
        QCOMPARE(r["WndTitle"].toString(), QString::fromUtf8(title));
        QCOMPARE(r["WndTitleActual"].toString(), QString::fromUtf8(title.mid(12)));
        QCOMPARE(r["AppName"].toString(), QStringLiteral("Weird\"Class"));
        QCOMPARE(client.send("title utf bad \xFF\xFE end"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(Entry::find(ps.list(3), id)["WndTitle"].toString(),
                                  QString::fromUtf8("bad \xEF\xBF\xBD\xEF\xBF\xBD end"), tvtest::scaled(5000));
        QCOMPARE(client.send("del utf"), QByteArray("ok"));
    }

    void windowsComingAndGoingDuringPasses() {
        client.post("churn 400");
        int passes = 0;
        while (!client.hasLine()) {
            for (int mode : {1, 3}) {
                QJsonParseError err;
                const QJsonDocument doc = QJsonDocument::fromJson(ps.text(mode), &err);
                QCOMPARE(err.error, QJsonParseError::NoError);
                QVERIFY(doc.isArray());
            }
            ++passes;
        }
        QCOMPARE(client.readLine(1000), QByteArray("ok"));
        QVERIFY(passes > 0);
    }

    void grabbedServerGivesNoTextAfterTwoSeconds() {
        const qint64 id = client.newWindow("held", 300, 300, "held.pdf");
        // The kept list answers a pass with nothing changed without asking the
        // server; the raw list reads the top-level windows afresh and waits.
        // On a busy machine the window manager may still be setting up the new
        // window (its frame, state, focus) when the grab begins: that change makes
        // the next pass ask the server, so such a try is made again.
        bool kept = false;
        for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
            QTRY_VERIFY_WITH_TIMEOUT(!Entry::find(ps.list(1), id).isEmpty(), tvtest::scaled(5000));
            QCOMPARE(client.send("grab"), QByteArray("ok"));
            kept = !Entry::find(ps.list(1), id).isEmpty();
            if (!kept) {
                QCOMPARE(client.send("ungrab"), QByteArray("ok"));
                qInfo("try %d: a change arrived just before the grab, trying again", attempt + 1);
            }
        }
        QVERIFY(kept);
        QElapsedTimer t;
        t.start();
        QVERIFY(ps.text(3).isNull());  // no text: the look did not finish (never "[]")
        const qint64 waited = t.elapsed();
        QCOMPARE(client.send("ungrab"), QByteArray("ok"));
        // the two seconds the list waits for a grabbed server are a promise, not scaled
        QVERIFY2(waited >= 1900 && waited < 4000, qPrintable(QString::number(waited)));
        // The connection recovers: the late replies are dropped, the next pass works.
        QVERIFY(!Entry::find(ps.list(1), id).isEmpty());
        QCOMPARE(client.send("del held"), QByteArray("ok"));
    }

    // The X server stopped (as a loaded machine may stall it) for longer than a look
    // waits, while another window retitles itself every 20 ms: the looks in flight answer
    // no text, never a list without the window that is there, and the looks after the
    // server goes on list it again.
    void stoppedServerGivesNoTextNeverAListWithoutItsWindows() {
        const pid_t server = static_cast<pid_t>(qEnvironmentVariableIntValue("TARNVEL_XVFB_PID"));
        if (server <= 0)
            QSKIP("needs the process of its X server (scripts/with-xvfb names it)");
        const qint64 id = client.newWindow("stalled", 400, 300, "stalled.pdf");
        const qint64 ticker = client.newWindow("ticker", 200, 100, "tick");
        QTRY_VERIFY_WITH_TIMEOUT(!Entry::find(ps.list(1), id).isEmpty(), tvtest::scaled(5000));

        std::atomic<bool> done{false};
        tvtest::TickingWindow ticking{static_cast<xcb_window_t>(ticker)};
        std::atomic<int> looks{0}, unanswered{0}, listedAfterStall{0};
        std::atomic<qint64> lastLook{0};  // when the last look ended (ms of a steady timer)
        QElapsedTimer since;
        since.start();
        std::atomic<bool> stalled{false};
        QMutex seenMutex;
        QByteArrayList without;  // answers that lacked the window
        std::thread looker([&] {  // looks at the detection loop's pace, so changes wait between them
            while (!done) {
                const QByteArray text = ps.text(1);
                lastLook = since.elapsed();
                ++looks;
                if (text.isNull()) {
                    ++unanswered;
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const QJsonArray list = QJsonDocument::fromJson(text).array();
                if (Entry::find(list, id).isEmpty()) {
                    QMutexLocker lock(&seenMutex);
                    without << text;
                } else if (stalled) {
                    ++listedAfterStall;
                }
            }
        });
        bool finished = false;
        const auto finish = [&] {  // the server goes on whatever happens to the test
            if (finished)
                return;
            finished = true;
            ::kill(server, SIGCONT);
            done = true;
            ticking.stop();
            looker.join();
        };
        auto guard = qScopeGuard(finish);
        // The server stops between two looks, with changes waiting for the next one (as it
        // meets the detection loop at any moment of its 200 ms).
        QTRY_VERIFY_WITH_TIMEOUT(looks >= 5 && since.elapsed() - lastLook >= 100, tvtest::scaled(10000));
        QCOMPARE(::kill(server, SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the stall itself: longer than a look's 2 s
        stalled = true;
        QCOMPARE(::kill(server, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(listedAfterStall >= 3, tvtest::scaled(10000));
        finish();
        QMutexLocker lock(&seenMutex);
        QVERIFY2(without.isEmpty(), without.isEmpty() ? "" : without.first().constData());
        QVERIFY2(unanswered >= 1, qPrintable(QStringLiteral("no look ran into the stall (%1 looks)").arg(looks.load())));
        QCOMPARE(client.send("del stalled"), QByteArray("ok"));
        QCOMPARE(client.send("del ticker"), QByteArray("ok"));
    }
};

QTEST_GUILESS_MAIN(TestPanesightX11)
#include "test_panesight_x11.moc"
