// The Linux provider over a stand-in Panesight.so, and the detection loop: messages on
// the manual clock, stopping while a query hangs, and failed queries.

#include <QtTest>

#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "../timing/music/CapturedOutput.h"
#include "base/Clock.h"
#include "base/Localizer.h"
#include "tracking/IssueTrackingMode.h"
#include "tracking/wndInfoDetect.h"
#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;

namespace {

// Control functions of the stand-in library (the same loaded copy the provider binds).
struct Fake {
    void (*setText)(const char*);
    void (*setHang)(int);
    void (*stats)(int*, int*, int*, int*);
    bool load() {
        void* lib = dlopen(FAKE_PANESIGHT_DIR "/Panesight.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        setText = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "fake_setText"));
        setHang = reinterpret_cast<void (*)(int)>(dlsym(lib, "fake_setHang"));
        stats = reinterpret_cast<void (*)(int*, int*, int*, int*)>(dlsym(lib, "fake_stats"));
        return setText && setHang && stats;
    }
    int entered() {
        int e, r, f, b;
        stats(&e, &r, &f, &b);
        return e;
    }
} fake;

QByteArray record(qint64 id, const char* title, bool fullScreen = false) {
    return QStringLiteral(R"({"WndH":%1,"WndTitle":"%2","WndTitleActual":"%2","IsFullScreen":%3,"Layer":0})")
        .arg(id)
        .arg(QString::fromUtf8(title))
        .arg(fullScreen ? "true" : "false")
        .toUtf8();
}

// An in-process provider that answers from a script, or throws.
class ScriptedProvider : public IWndInfoProvider {
public:
    std::mutex m;
    std::deque<std::optional<QList<WndInfo>>> script;  // the last entry repeats; nullopt: a look that did not finish
    std::function<void()> fail;
    std::vector<tv::Clock::time_point> queries;
    std::size_t queryCount() {
        std::lock_guard lock(m);
        return queries.size();
    }

    bool GetWndsInfo(int, QList<WndInfo>& list) override {
        std::lock_guard lock(m);
        queries.push_back(tv::clock().now());
        if (fail) fail();
        if (script.empty()) return true;
        const std::optional<QList<WndInfo>> next = script.front();
        if (script.size() > 1) script.pop_front();
        if (!next) return false;
        list = *next;
        return true;
    }
};

struct Sent {
    std::mutex m;
    std::condition_variable cv;
    QStringList messages;
    int boxes = 0;
    void add(const QString& s) {
        std::lock_guard lock(m);
        messages << s;
        cv.notify_all();
    }
    QStringList all() {
        std::lock_guard lock(m);
        return messages;
    }
};

wndInfoDetect::Hooks recordingHooks(Sent& sent, QString* appPath = nullptr) {
    wndInfoDetect::Hooks h;
    h.doMission = [&sent](const QString& m, const QString& name, qint64 id) { sent.add(QStringLiteral("%1|%2|%3").arg(m, name).arg(id)); };
    h.appPath = [appPath] { return appPath ? *appPath : QString(); };
    h.setAppPath = [appPath](const QString& p, const QString&) {
        if (appPath) *appPath = p;
    };
    h.showAccessDenied = [&sent] { ++sent.boxes; };
    return h;
}

WndInfo win(qint64 id, const char* title, bool fs = false) {
    WndInfo w;
    w.WndH = id;
    w.WndTitle = QString::fromUtf8(title);
    w.WndTitleActual = w.WndTitle;
    w.IsFullScreen = fs;
    return w;
}

// A provider over a desktop the test sets, whose next look can be held until released.
struct HeldProvider : IWndInfoProvider {
    std::mutex m;
    std::condition_variable cv;
    QList<WndInfo> desktop;
    bool holdNext = false;  // the next look waits for release(), answering the desktop of its start
    bool holding = false;
    std::size_t looks = 0;
    bool GetWndsInfo(int, QList<WndInfo>& list) override {
        std::unique_lock lock(m);
        ++looks;
        QList<WndInfo> seen = desktop;
        if (holdNext) {
            holdNext = false;
            holding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return !holding; });
        }
        list = seen;
        cv.notify_all();
        return true;
    }
    void set(QList<WndInfo> now) {
        std::lock_guard lock(m);
        desktop = std::move(now);
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return looks;
    }
    bool isHolding() {
        std::lock_guard lock(m);
        return holding;
    }
    // Holds the next look and waits (with the suite's deadline) until it has begun.
    bool holdTheNextLook() {
        {
            std::lock_guard lock(m);
            holdNext = true;
        }
        return QTest::qWaitFor([&] { return isHolding(); }, tvtest::scaled(5000));
    }
    void release() {
        std::lock_guard lock(m);
        holding = false;
        cv.notify_all();
    }
    // Waits (with the suite's deadline) until two more looks have begun.
    bool lookedTwiceMore() {
        const std::size_t now = count();
        return QTest::qWaitFor([&] { return count() >= now + 2; }, tvtest::scaled(5000));
    }
};

// Hooks that record the messages and count the loops that have ended.
wndInfoDetect::Hooks endCountingHooks(Sent& sent, std::atomic<int>& ended) {
    wndInfoDetect::Hooks hooks = recordingHooks(sent);
    hooks.loopEnded = [&ended] { ++ended; };
    return hooks;
}

}  // namespace

class TestDetectionLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(fake.load()); }
    void init() {
        fake.setHang(0);
        fake.setText("[]");
    }

    // ---- provider over the stand-in library ----

    void listArrivesReversed() {
        fake.setText("[" + record(1, "A") + "," + record(2, "B") + "," + record(3, "C") + "]");
        LinuxWndInfoProvider p(QStringLiteral(FAKE_PANESIGHT_DIR));
        QList<WndInfo> list;
        QVERIFY(p.GetWndsInfo(1, list));
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].WndTitle + list[1].WndTitle + list[2].WndTitle, QStringLiteral("CBA"));
        QCOMPARE(list[0].Layer, std::optional<int>(0));
    }

    // Only a window list replaces the list: a text that is none (the library never writes
    // one) says nothing of the desktop, and the list keeps the windows it held.
    void texts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("titles");  // what the list holds afterwards
        QTest::addColumn<bool>("parseError");
        QTest::newRow("empty array") << QByteArray("[]") << true << "" << false;
        QTest::newRow("unknown key ignored, no Layer") << QByteArray(R"([{"WndH":5,"Foo":[1,2],"WndTitle":"x.pdf"}])") << true
                                                       << "x.pdf" << false;
        QTest::newRow("json null") << QByteArray("null") << false << "old" << false;
        QTest::newRow("empty text") << QByteArray("") << false << "old" << false;
        QTest::newRow("malformed") << QByteArray(R"([{"WndH":5,)") << false << "old" << true;
        QTest::newRow("wrong kind") << QByteArray(R"([{"WndH":"five"}])") << false << "old" << true;
    }
    void texts() {
        QFETCH(QByteArray, text);
        QFETCH(bool, finished);
        QFETCH(QString, titles);
        QFETCH(bool, parseError);
        fake.setText(text.constData());
        LinuxWndInfoProvider p(QStringLiteral(FAKE_PANESIGHT_DIR));
        QList<WndInfo> list{win(9, "old")};
        CapturedOutput out;
        QCOMPARE(p.GetWndsInfo(1, list), finished);
        const QString log = out.text();
        out.restore();
        QStringList held;
        for (const WndInfo& w : list) held << w.WndTitle;
        QCOMPARE(held.join(QLatin1Char(',')), titles);
        QCOMPARE(log.contains(QStringLiteral("Error parsing JSON: ")), parseError);
        if (titles == QLatin1String("x.pdf")) QVERIFY(!list[0].Layer.has_value());
    }

    // No text from the library: the look did not finish, and the list keeps what it held.
    void nullResultKeepsTheList() {
        fake.setText(nullptr);
        LinuxWndInfoProvider p(QStringLiteral(FAKE_PANESIGHT_DIR));
        QList<WndInfo> list{win(1, "a"), win(2, "b")};
        QVERIFY(!p.GetWndsInfo(1, list));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].WndTitle, QStringLiteral("a"));  // not even reversed
        QByteArray last = "[]";
        QVERIFY(!p.GetWndsInfoReusing(1, list, last));
        QCOMPARE(list.size(), 2);
        QCOMPARE(last, QByteArray("[]"));
    }

    void everyTextFreedOnce() {
        int e0, r0, f0, b0;
        fake.stats(&e0, &r0, &f0, &b0);
        LinuxWndInfoProvider p(QStringLiteral(FAKE_PANESIGHT_DIR));
        QList<WndInfo> list;
        CapturedOutput out;
        for (const char* t : {"[]", "", "[{bad", "null", "[{\"WndH\":1}]"}) {
            fake.setText(t);
            (void)p.GetWndsInfo(3, list);
        }
        out.restore();
        int e, r, f, b;
        fake.stats(&e, &r, &f, &b);
        QCOMPARE(r - r0, 5);
        QCOMPARE(f - f0, 5);
        QCOMPARE(b, 0);
    }

    void libraryFailures() {
        QTemporaryDir empty;
        LinuxWndInfoProvider missing(empty.path());
        QList<WndInfo> list;
        try {
            (void)missing.GetWndsInfo(1, list);
            QFAIL("no failure");
        } catch (const tv::LibraryLoadError& ex) {
            QCOMPARE(ex.code(), tv::LibraryLoadError::ModuleNotFound);
        }
        LinuxWndInfoProvider noFree(QStringLiteral(FAKE_PANESIGHT_NOFREE_DIR));
        QVERIFY_THROWS_EXCEPTION(tv::EntryPointNotFound, (void)noFree.GetWndsInfo(1, list));
    }

    void factoryWithoutLibraryEndsTheProgram() {
        // The child (this program again, see main) has no Panesight.so beside it.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Panesight.so")));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DETECTION_FACTORY_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(tvtest::scaled(20000)));
        const QString out = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("box: 2 10000 ") + Localizer::Instance()["PanesightSoMissing_wndInfoDetectStr"]),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("[WndInfoProviderFactory.Create]Panesight.so缺失,Exit(0)")));
        QVERIFY(!out.contains(QStringLiteral("after exit")));
    }

    // ---- the loop ----

    // A steady desktop answers the same text pass after pass: the list that
    // holds it is kept as it is; a changed text is parsed again. A text that
    // does not parse leaves the list and its text as they were.
    void sameTextIsNotParsedAgain() {
        LinuxWndInfoProvider p(QStringLiteral(FAKE_PANESIGHT_DIR));
        QList<WndInfo> list;
        QByteArray last;
        const QByteArray two = "[" + record(1, "A") + "," + record(2, "B") + "]";
        fake.setText(two);
        QVERIFY(p.GetWndsInfoReusing(1, list, last));
        QCOMPARE(list.size(), 2);
        QCOMPARE(last, two);
        list[0].AppName = QStringLiteral("kept");  // a new parse would not have it
        QVERIFY(p.GetWndsInfoReusing(1, list, last));
        QCOMPARE(list[0].AppName, QStringLiteral("kept"));
        const QByteArray one = "[" + record(1, "A") + "]";
        fake.setText(one);
        QVERIFY(p.GetWndsInfoReusing(1, list, last));
        QCOMPARE(list.size(), 1);
        QVERIFY(list[0].AppName.isEmpty());
        fake.setText("[{");
        CapturedOutput out;
        QVERIFY(!p.GetWndsInfoReusing(1, list, last));
        out.restore();
        QCOMPARE(list.size(), 1);
        QCOMPARE(last, one);
    }

    // The loop over the library with repeated texts sends what it always sent.
    void loopOverRepeatedTexts() {
        tv::ManualClock clock;
        tv::setClock(&clock);
        auto provider = std::make_shared<LinuxWndInfoProvider>(QStringLiteral(FAKE_PANESIGHT_DIR));
        const QByteArray doc = "[" + record(1, "deck.pdf") + "]";
        const QByteArray show = "[" + record(1, "deck.pdf", true) + "]";
        const QList<QByteArray> texts = {"[]", "[]", doc, doc, show, show, show, doc, doc};
        Sent sent;
        {
            wndInfoDetect d(provider, recordingHooks(sent));
            fake.setText(texts[0]);
            d.StartDetecting();
            auto entered = [] {
                int e = 0, r = 0, f = 0, b = 0;
                fake.stats(&e, &r, &f, &b);
                return e;
            };
            for (qsizetype i = 1; i < texts.size(); ++i) {
                QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
                fake.setText(texts[i]);
                const int n = entered();
                clock.advance(200ms);
                QTRY_VERIFY_WITH_TIMEOUT(entered() > n, tvtest::scaled(5000));  // the next pass has asked
            }
            QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 4, tvtest::scaled(5000));
            d.StopDetecting();
        }
        tv::setClock(nullptr);
        QCOMPARE(sent.all(), (QStringList{"Mess_NoDocOpenWhenStart||0", "M_Doc_OpenDoc|deck.pdf|1", "M_Doc_FullScreen|deck.pdf|1",
                                          "M_Doc_ExitFullScreen|deck.pdf|1"}));
    }

    void loopSendsMessagesEvery200ms() {
        tv::ManualClock clock;
        tv::setClock(&clock);
        auto provider = std::make_shared<ScriptedProvider>();
        using L = QList<WndInfo>;
        provider->script = {L{}, L{win(1, "deck.pdf")}, L{win(1, "deck.pdf", true)}, L{win(1, "deck.pdf", true)}, L{win(1, "deck.pdf")}};
        Sent sent;
        QString appPath;
        {
            wndInfoDetect d(provider, recordingHooks(sent, &appPath));
            d.StartDetecting();
            for (int i = 0; i < 5; ++i) {
                QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
                const std::size_t n = provider->queryCount();
                clock.advance(200ms);
                QTRY_VERIFY_WITH_TIMEOUT(provider->queryCount() > n, tvtest::scaled(5000));  // the next pass has started
            }
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 4, tvtest::scaled(5000));
            QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
            d.StopDetecting();
            QVERIFY(!d.isDetecting());
        }
        tv::setClock(nullptr);
        QCOMPARE(sent.all(), (QStringList{"Mess_NoDocOpenWhenStart||0", "M_Doc_OpenDoc|deck.pdf|1", "M_Doc_FullScreen|deck.pdf|1",
                                          "M_Doc_ExitFullScreen|deck.pdf|1"}));
        for (std::size_t i = 1; i < provider->queries.size(); ++i)
            QCOMPARE(provider->queries[i] - provider->queries[i - 1], tv::Clock::duration(200ms));
    }

    // A restart (the settings' OK) goes on from the list the stopped loop last saw: a show
    // still on the screen is not reported again, a change made meanwhile is.
    void restartGoesOnFromTheLastList_data() {
        QTest::addColumn<QString>("before");  // "id:title[:fs]", comma-separated
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("sentAfter");  // by the three passes after the restart
        QTest::newRow("the same show: nothing") << "1:deck.pdf:fs" << "1:deck.pdf:fs" << QStringList{};
        QTest::newRow("the same show behind a new window: nothing") << "1:deck.pdf:fs" << "1:deck.pdf:fs,2:notes.txt"
                                                                     << QStringList{};
        QTest::newRow("an open document: nothing") << "1:deck.pdf" << "1:deck.pdf" << QStringList{};
        QTest::newRow("another show meanwhile") << "1:deck.pdf:fs" << "2:other.pdf:fs"
                                                << QStringList{"M_Doc_FullScreen|other.pdf|2"};
        QTest::newRow("the show left meanwhile") << "1:deck.pdf:fs" << "1:deck.pdf"
                                                 << QStringList{"M_Doc_ExitFullScreen|deck.pdf|1"};
        QTest::newRow("everything closed meanwhile") << "1:deck.pdf:fs" << ""
                                                     << QStringList{"M_Doc_CloseAllDoc||0", "Mess_NoDocOpenWhenStart||0"};
        QTest::newRow("no document: reported once per run") << "" << "" << QStringList{"Mess_NoDocOpenWhenStart||0"};
    }
    void restartGoesOnFromTheLastList() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, sentAfter);
        const auto windows = [](const QString& described) {
            QList<WndInfo> list;
            for (const QString& w : described.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList f = w.split(QLatin1Char(':'));
                list << win(f[0].toLongLong(), f[1].toUtf8().constData(), f.size() > 2);
            }
            return list;
        };
        tv::ManualClock clock;
        tv::setClock(&clock);
        auto provider = std::make_shared<ScriptedProvider>();
        provider->script = {windows(before)};
        Sent sent;
        {
            wndInfoDetect d(provider, recordingHooks(sent));
            const auto passes = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    QVERIFY(clock.waitForSleepers(1));
                    const std::size_t asked = provider->queryCount();
                    clock.advance(200ms);
                    QTRY_VERIFY_WITH_TIMEOUT(provider->queryCount() > asked, tvtest::scaled(5000));
                }
                QVERIFY(clock.waitForSleepers(1));
            };
            d.StartDetecting();
            passes(2);
            const qsizetype first = sent.all().size();
            QCOMPARE(first, 1);  // the first pass told what was there
            d.StopDetecting();
            {
                std::lock_guard lock(provider->m);
                provider->script = {windows(after)};
            }
            d.StartDetecting();
            passes(3);
            d.StopDetecting();
            QCOMPARE(sent.all().mid(first), sentAfter);
        }
        tv::setClock(nullptr);
    }

    // A look that did not finish (the library answered no text: the X server stalled past
    // its limit) tells nothing of the desktop: no message, and the next pass compares with
    // the list seen before it. Only a look that finished may report windows gone.
    void unfinishedLooksChangeNothing_data() {
        QTest::addColumn<QString>("script");  // per pass: "fs" the show, "-" no window, "x" an unfinished look
        QTest::addColumn<QStringList>("expected");
        const QString show = QStringLiteral("M_Doc_FullScreen|deck.pdf|1");
        QTest::newRow("the show through unfinished looks") << "fs,x,x,x,fs,fs" << QStringList{show};
        QTest::newRow("unfinished at the loop's start") << "x,x,fs,fs" << QStringList{show};
        QTest::newRow("a finished look reports the close")
            << "fs,x,-,-" << QStringList{show, "M_Doc_CloseAllDoc||0", "Mess_NoDocOpenWhenStart||0"};
    }
    void unfinishedLooksChangeNothing() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        tv::ManualClock clock;
        tv::setClock(&clock);
        auto provider = std::make_shared<ScriptedProvider>();
        const QStringList steps = script.split(QLatin1Char(','));
        for (const QString& step : steps) {
            if (step == QLatin1String("x")) provider->script.push_back(std::nullopt);
            else if (step == QLatin1String("fs")) provider->script.push_back(QList<WndInfo>{win(1, "deck.pdf", true)});
            else provider->script.push_back(QList<WndInfo>{});
        }
        Sent sent;
        {
            wndInfoDetect d(provider, recordingHooks(sent));
            CapturedOutput out;
            d.StartDetecting();
            for (qsizetype i = 1; i < steps.size(); ++i) {
                QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
                const std::size_t asked = provider->queryCount();
                clock.advance(200ms);
                QTRY_VERIFY_WITH_TIMEOUT(provider->queryCount() > asked, tvtest::scaled(5000));
            }
            QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
            d.StopDetecting();
            const QString log = out.text();
            out.restore();
            QVERIFY2(log.contains(QStringLiteral("The window list could not be read in time")), qPrintable(log));
        }
        tv::setClock(nullptr);
        QCOMPARE(sent.all(), expected);
    }

    // A restart while a look hangs (the settings' OK during a stalled desktop) forgets the
    // hung loop; the new one goes on from what the hung one had reported: the show on the
    // screen is not reported again (which would start it anew).
    void aRestartDuringAHungLookGoesOnFromWhatWasReported() {
        auto provider = std::make_shared<HeldProvider>();
        provider->set({win(1, "deck.pdf", true)});
        Sent sent;
        std::atomic<int> ended{0};
        {
            wndInfoDetect d(provider, endCountingHooks(sent, ended));
            d.StartDetecting();
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 1, tvtest::scaled(5000));  // the show, once
            QVERIFY(provider->holdTheNextLook());
            d.StopDetecting();  // forgotten after 500 ms
            d.StartDetecting();
            QVERIFY(provider->lookedTwiceMore());
            d.StopDetecting();
            provider->release();
            QTRY_COMPARE_WITH_TIMEOUT(ended.load(), 2, tvtest::scaled(5000));
        }
        QCOMPARE(sent.all(), QStringList{"M_Doc_FullScreen|deck.pdf|1"});
    }

    // A loop forgotten inside a slow look (a stop waits 500 ms for it) may finish after a
    // newer loop has ended and left its list: the newer list stays, and the loop after it
    // goes on from it.
    void aForgottenLoopLeavesTheNewerListStanding() {
        auto provider = std::make_shared<HeldProvider>();
        provider->set({win(1, "deck.pdf", true)});
        Sent sent;
        std::atomic<int> ended{0};
        {
            wndInfoDetect d(provider, endCountingHooks(sent, ended));
            d.StartDetecting();  // loop 1 sees the show, then its look hangs
            QVERIFY(provider->lookedTwiceMore());
            QVERIFY(provider->holdTheNextLook());
            d.StopDetecting();  // forgotten after 500 ms
            provider->set({win(2, "other.pdf", true)});
            d.StartDetecting();  // loop 2 sees the other show and ends
            QVERIFY(provider->lookedTwiceMore());
            d.StopDetecting();
            QTRY_COMPARE_WITH_TIMEOUT(ended.load(), 1, tvtest::scaled(5000));
            provider->release();  // loop 1's look answers the old desktop at last
            QTRY_COMPARE_WITH_TIMEOUT(ended.load(), 2, tvtest::scaled(5000));
            const qsizetype before = sent.all().size();
            d.StartDetecting();  // loop 3 goes on from loop 2's list: the same show, nothing to say
            QVERIFY(provider->lookedTwiceMore());
            d.StopDetecting();
            QCOMPARE(sent.all().mid(before), QStringList{});
        }
    }

    void dumpsWhileIssueTracking() {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        auto provider = std::make_shared<ScriptedProvider>();
        provider->script = {QList<WndInfo>{win(1, "deck.pdf", true)}};
        Sent sent;
        wndInfoDetect d(provider, recordingHooks(sent));
        const QString folder = home.path() + QStringLiteral("/Tarnvel/wndLogs");

        d.LogWindowInformation(QStringLiteral("FullScreen2"));  // not tracking: nothing
        QVERIFY(!QDir(folder).exists());

        IssueTrackingMode::Source().store(std::make_shared<std::stop_source>());
        d.StartDetecting();
        QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 1, tvtest::scaled(5000));
        d.StopDetecting();
        IssueTrackingMode::Source().store(nullptr);
        qunsetenv("XDG_CONFIG_HOME");

        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0].endsWith(QStringLiteral("_FullScreen21.txt")) || files[1].endsWith(QStringLiteral("_FullScreen21.txt")));
        QVERIFY(files[0].endsWith(QStringLiteral("_FullScreen23.txt")) || files[1].endsWith(QStringLiteral("_FullScreen23.txt")));
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}_FullScreen2[13]\.txt$)")).match(files[0]).hasMatch());
        QFile f(folder + QLatin1Char('/') + files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).startsWith(QStringLiteral("窗口总数: 1\n")));
    }

    void stopReturnsWhileAQueryHangs() {
        fake.setHang(1);
        auto provider = std::make_shared<LinuxWndInfoProvider>(QStringLiteral(FAKE_PANESIGHT_DIR));
        Sent sent;
        {
            wndInfoDetect d(provider, recordingHooks(sent));
            const int before = fake.entered();
            d.StartDetecting();
            QTRY_VERIFY_WITH_TIMEOUT(fake.entered() > before, tvtest::scaled(5000));
            QElapsedTimer t;
            t.start();
            QVERIFY(d.StopDetecting());
            const auto ms = t.elapsed();
            // how long a stop waits for a hung pass is a promise of the program, not scaled
            QVERIFY2(ms >= 400 && ms < 1500, qPrintable(QString::number(ms)));
            QVERIFY(!d.isDetecting());
            fake.setHang(0);  // the forgotten loop finishes its pass and ends
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 1, tvtest::scaled(5000));
            QCOMPARE(sent.all().first(), QStringLiteral("Mess_NoDocOpenWhenStart||0"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(provider.use_count(), 1, tvtest::scaled(5000));  // the forgotten loop's thread has ended
    }

    void accessDeniedShowsTheRegisteredBox() {
        struct Shown {
            QString text;
            int buttons = 0;
            bool timeout = true;
        };
        auto shown = std::make_shared<std::vector<Shown>>();
        wndInfoDetect::setMessageBoxShower(
            [shown](const QString& text, int buttons, std::optional<std::chrono::milliseconds> timeout, std::function<void()>) {
                shown->push_back({text, buttons, timeout.has_value()});
            });
        auto provider = std::make_shared<ScriptedProvider>();
        provider->fail = [] { throw tv::LibraryLoadError("denied", tv::LibraryLoadError::AccessDenied); };
        Sent sent;
        wndInfoDetect::Hooks hooks = recordingHooks(sent);
        hooks.showAccessDenied = nullptr;  // the program's own: the registered box
        wndInfoDetect d(provider, hooks);
        CapturedOutput out;
        QList<WndInfo> list;
        QVERIFY(!d.GetWndsInfo(1, list));
        QVERIFY(!d.GetWndsInfo(1, list));
        out.restore();
        QTRY_COMPARE_WITH_TIMEOUT(shown->size(), std::size_t{1}, tvtest::scaled(5000));
        QCOMPARE(shown->front().text, Localizer::Instance()["MachinePolicyRestriction_MissionCenterStr"]);
        QCOMPARE(shown->front().buttons, 2);
        QVERIFY(!shown->front().timeout);
        wndInfoDetect::setMessageBoxShower(nullptr);
    }

    void failedQueryStopsDetection_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("logText");
        QTest::addColumn<int>("boxes");
        QTest::newRow("platform") << 0 << QStringLiteral("平台兼容错误: tv::PlatformNotSupported: Unsupported platform") << 0;
        QTest::newRow("access denied") << 1 << QStringLiteral("权限不足: tv::LibraryLoadError: denied") << 1;
        QTest::newRow("not found") << 2 << QStringLiteral("动态库未找到: tv::LibraryLoadError: gone") << 0;
        QTest::newRow("other") << 3 << QStringLiteral("获取窗口信息异常: tv::EntryPointNotFound: no entry") << 0;
    }
    void failedQueryStopsDetection() {
        QFETCH(int, kind);
        QFETCH(QString, logText);
        QFETCH(int, boxes);
        auto provider = std::make_shared<ScriptedProvider>();
        provider->fail = [kind] {
            switch (kind) {
            case 0: throw tv::PlatformNotSupported("Unsupported platform");
            case 1: throw tv::LibraryLoadError("denied", tv::LibraryLoadError::AccessDenied);
            case 2: throw tv::LibraryLoadError("gone", tv::LibraryLoadError::ModuleNotFound);
            default: throw tv::EntryPointNotFound("no entry");
            }
        };
        Sent sent;
        {
            wndInfoDetect d(provider, recordingHooks(sent));
            CapturedOutput out;
            d.StartDetecting();
            QTRY_VERIFY_WITH_TIMEOUT(!d.isDetecting(), tvtest::scaled(5000));  // the loop stopped itself; it still ends its pass
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 1, tvtest::scaled(5000));
            QList<WndInfo> list;
            QVERIFY(!d.GetWndsInfo(3, list));  // disabled: no further query
            // a new run reports no document once and stops again at once
            d.StartDetecting();
            QTRY_VERIFY_WITH_TIMEOUT(!d.isDetecting(), tvtest::scaled(5000));
            QTRY_COMPARE_WITH_TIMEOUT(sent.all().size(), 2, tvtest::scaled(5000));
            const QString log = out.text();
            out.restore();
            QVERIFY(!d.isEnabled());
            QCOMPARE(log.count(logText), 1);
            QCOMPARE(sent.boxes, boxes);
            QCOMPARE(provider->queries.size(), std::size_t{1});
            QCOMPARE(sent.all(), (QStringList{"Mess_NoDocOpenWhenStart||0", "Mess_NoDocOpenWhenStart||0"}));
        }
        // A loop that stopped itself runs out on its own thread, which holds the detector and
        // so the provider: both loops are gone before `sent`, which they record into, is.
        QTRY_COMPARE_WITH_TIMEOUT(provider.use_count(), 1, tvtest::scaled(5000));
    }
};

// DETECTION_FACTORY_CHILD: make the provider where no Panesight.so lies and run the
// event loop; the registered box answers at once and the program must end with 0.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("DETECTION_FACTORY_CHILD")) {
        QCoreApplication app(argc, argv);
        wndInfoDetect::setMessageBoxShower(
            [](const QString& text, int buttons, std::optional<std::chrono::milliseconds> timeout, std::function<void()> closed) {
                std::printf("box: %d %lld %s\n", buttons, timeout ? static_cast<long long>(timeout->count()) : -1LL,
                            text.toUtf8().constData());
                std::fflush(stdout);
                closed();
            });
        const auto provider = WndInfoProviderFactory::Create();
        QTimer::singleShot(15000, &app, [] { std::printf("after exit\n"); });
        app.exec();
        return 3;
    }
    QCoreApplication app(argc, argv);
    TestDetectionLoop tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_detection_loop.moc"
