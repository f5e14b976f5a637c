// Panesight.so on a display without a window manager: the top-level windows
// stand in for the manager's list, and full screen is judged by geometry alone.
#include "PanesightHarness.h"

using namespace pstest;

class TestPanesightNoWm : public QObject {
    Q_OBJECT
    Entry ps;
    TestClient client;

private slots:
    void initTestCase() {
        ps = Entry::load();
        QVERIFY(client.start());
    }

    void topLevelWindowsAreListed() {
        const qint64 small = client.newWindow("small", 300, 200, "notes.pdf");
        const qint64 full = client.newWindow("full", 1920, 1080, "Presenting: deck");
        QCOMPARE(client.send("class full libreoffice LibreOffice"), QByteArray("ok"));
        const QJsonArray list = ps.list(1);
        const QJsonObject s = Entry::find(list, small);
        const QJsonObject f = Entry::find(list, full);
        QVERIFY(!s.isEmpty());
        QVERIFY(!f.isEmpty());
        QCOMPARE(s["IsFullScreen"].toBool(), false);
        QCOMPARE(f["IsFullScreen"].toBool(), true);
        QCOMPARE(f["WndTitleActual"].toString(), QStringLiteral("deck"));
        QCOMPARE(f["PID"].toInteger(), client.pid());
        // The later window lies above the earlier one.
        QCOMPARE(list.at(0).toObject()["WndH"].toInteger(), full);
    }

    void ownerFromTheServerWhenTheWindowNamesNone() {
        const qint64 bare = client.newWindow("bare", 300, 200, "bare.pdf");
        QCOMPARE(client.send("strip bare"), QByteArray("ok"));
        const QJsonObject r = Entry::find(ps.list(1), bare);
        QCOMPARE(r["PID"].toInteger(), client.pid());
        QCOMPARE(r["AppName"].toString(), QStringLiteral("panesight_testclient"));
        QCOMPARE(r["BundleID"].toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestPanesightNoWm)
#include "test_panesight_nowm.moc"
