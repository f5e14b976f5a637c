// The hook service over a stand-in hook: its start/stop rules, the one ordered event
// worker and the failure texts; and the hook's key names.

#include "platform/HookService.h"
#include "platform/KeyCodes.h"
#include "base/Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../../tools/TimeScale.h"

namespace {

// A hook whose events the test hands in; its run can be made to fail.
class FakeHook final : public tv::GlobalHook {
public:
    explicit FakeHook(bool failRun) : m_failRun(failRun) {}
    void press(quint16 c) { post(true, c); }
    void release(quint16 c) { post(false, c); }

protected:
    void readEvents() override {
        // Thrown before markReading(), so a refused run never reports that it is reading.
        if (m_failRun) throw std::runtime_error("keyboard access refused");
        markReading();
        std::unique_lock lock(m_mutex);
        // The predicate covers a wake() that comes before the wait begins: m_woken is already true
        // and the call returns at once. It also ignores spurious wake-ups.
        m_cv.wait(lock, [this] { return m_woken; });
    }
    void wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }

private:
    bool m_failRun;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex and never set back, so a woken hook stays finished and each new start
    // needs a new object.
    bool m_woken = false;
};

// Record shared by the hook's event worker, which adds, and the test thread, which polls count().
// Both vectors grow under one lock, so index i in threads names the thread that delivered
// events[i].
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<bool, quint16>> events;
    std::vector<std::thread::id> threads;
    void add(bool pressed, quint16 c) {
        std::lock_guard lock(mutex);
        events.emplace_back(pressed, c);
        threads.push_back(std::this_thread::get_id());
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

}  // namespace

class TestHookService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::atomic<int> m_created{0};
    bool m_failRun = false;

    // Builds hooks for the service and counts them. m_failRun is read when the factory is called
    // and copied into the hook, so changing it affects only hooks created later.
    HookService::HookFactory factory() {
        return [this]() -> std::unique_ptr<tv::GlobalHook> {
            ++m_created;
            return std::make_unique<FakeHook>(m_failRun);
        };
    }
    // Reads the whole file afresh on each call, which lets the retrying checks see new lines. An
    // unreadable file gives an empty string, so a contains() check then simply fails.
    QString log() const {
        QFile f(m_dir->path() + QStringLiteral("/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Null when the service holds no hook. The raw pointer does not keep the hook alive, so use it
    // only while the service still has it.
    static FakeHook* fake(const HookService& s) { return dynamic_cast<FakeHook*>(s.globalHook().get()); }

private slots:
    // Runs before each test function, and for each data row. A new folder per run keeps one test's
    // messages from satisfying another's log checks.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        Log::Options quiet;
        quiet.console = false;
        Log::Configure(m_dir->path(), quiet);
        m_created = 0;
        m_failRun = false;
    }
    void cleanup() { Log::CloseAndFlush(); }

    void eventsReachHandlersInOrderOnOneNonUiWorker() {
        // Declared before the service so that it is destroyed after it; the handlers hold a
        // reference to it.
        Seen seen;
        HookService service({[&](quint16 c) { seen.add(true, c); }, [&](quint16 c) { seen.add(false, c); }},
                            factory());
        service.StartHook();
        FakeHook* hook = fake(service);
        // Events are handed in only once readEvents() has reached markReading(); the null check
        // comes first because the wait dereferences the pointer.
        QVERIFY(hook && hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        for (quint16 c = 0x70; c <= 0x7B; ++c) {
            hook->press(c);
            hook->release(c);
        }
        // Twelve keys, 0x70 to 0x7B, with a press and a release each make 24 events. Delivery
        // happens on another thread, hence the retries.
        QTRY_COMPARE_WITH_TIMEOUT(seen.count(), std::size_t(24), tvtest::scaled(5000));
        std::lock_guard lock(seen.mutex);
        for (std::size_t i = 0; i < seen.events.size(); ++i) {
            // Even indexes are presses and odd ones releases: i = 5 must be the release of 0x70 +
            // 2 = 0x72.
            QCOMPARE(seen.events[i], std::make_pair(i % 2 == 0, quint16(0x70 + i / 2)));
            QCOMPARE(seen.threads[i], seen.threads.front());
        }
        QVERIFY(seen.threads.front() != std::this_thread::get_id());
    }

    void failingHandlerIsLoggedAndLaterEventsStillArrive() {
        Seen seen;
        HookService service({[&](quint16 c) {
                                 if (c == tv::keys::F1) throw std::runtime_error("press boom");
                                 seen.add(true, c);
                             },
                             [&](quint16 c) {
                                 if (c == tv::keys::F1) throw std::runtime_error("release boom");
                                 seen.add(false, c);
                             }},
                            factory());
        service.StartHook();
        FakeHook* hook = fake(service);
        QVERIFY(hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        hook->press(tv::keys::F1);
        hook->release(tv::keys::F1);
        hook->press(tv::keys::F2);
        // Both F1 handlers throw before they record, so the single entry is the F2 press. With one
        // ordered worker, its arrival means both F1 events are over and the log can be checked
        // without retries.
        QTRY_COMPARE_WITH_TIMEOUT(seen.count(), std::size_t(1), tvtest::scaled(5000));
        QVERIFY(log().contains(QStringLiteral("KeyPressed 错误: std::runtime_error: press boom")));
        QVERIFY(log().contains(QStringLiteral("KeyReleased 错误: std::runtime_error: release boom")));
    }

    void startTwiceMakesOneHookAndStopWithoutStartDoesNothing() {
        HookService service({}, factory());
        // Stopping before any start must leave the service able to start normally, which the
        // following calls confirm.
        service.StopHook();
        QVERIFY(!service.isStarted());
        service.StartHook();
        service.StartHook();
        QCOMPARE(m_created.load(), 1);
        QVERIFY(service.isStarted());
    }

    void startStopStartCreatesAndRunsANewHook() {
        HookService service({}, factory());
        service.StartHook();
        // Holding the first hook lets isDisposed() be asked after the service has dropped it. It
        // also keeps its address from being reused, so the second != first check below is
        // meaningful.
        auto first = service.globalHook();
        QVERIFY(first->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        service.StopHook();
        QVERIFY(first->isDisposed());
        QVERIFY(!service.globalHook());
        QVERIFY(!service.isStarted());
        service.StartHook();
        auto second = service.globalHook();
        QCOMPARE(m_created.load(), 2);
        QVERIFY(second != first);
        QVERIFY(second->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
    }

    void refusedRunIsLoggedAndKeepsTheStartUntilStop() {
        m_failRun = true;
        HookService service({}, factory());
        service.StartHook();
        // The run fails on another thread after StartHook() has returned, so the message is waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Hook 运行时错误: std::runtime_error: keyboard access refused")), tvtest::scaled(5000));
        QVERIFY(service.isStarted());
        QVERIFY(service.globalHook());
        service.StartHook();  // recorded as started: nothing
        QCOMPARE(m_created.load(), 1);
        service.StopHook();
        QVERIFY(!service.isStarted());
        QVERIFY(!service.globalHook());
        // Takes effect with the next hook only; the count going to 2 shows that the stop cleared
        // the recorded start.
        m_failRun = false;
        service.StartHook();
        QCOMPARE(m_created.load(), 2);
        QVERIFY(service.globalHook()->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
    }

    void failedSetUpIsLoggedAsWarningAndFatal() {
        HookService service({}, [] () -> std::unique_ptr<tv::GlobalHook> { throw std::runtime_error("no hook here"); });
        service.StartHook();
        // A factory failure is reported inside StartHook() itself, so one read of the log is
        // enough. Unlike a refused run, it leaves the service started with no hook to return.
        const QString text = log();
        QVERIFY(text.contains(QStringLiteral("[Warning]⚠️ 快捷键初始化失败: std::runtime_error: no hook here")));
        QVERIFY(text.contains(QStringLiteral("[Fatal]🚫 ⚠⚠⚠ MonitorTask 捕获到异常: std::runtime_error")));
        QVERIFY(text.contains(QStringLiteral("[Fatal]🚫 消息: no hook here")));
        QVERIFY(service.isStarted());
        QVERIFY(!service.globalHook());
    }

    // Code 0 stands for a name that is not known: lower case, an unlisted key and the empty string
    // all give it.
    void keyNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("F1") << "F1" << 0x70;
        QTest::newRow("F5") << "F5" << 0x74;
        QTest::newRow("F12") << "F12" << 0x7B;
        QTest::newRow("left shift") << "LEFTSHIFT" << 0xA010;
        QTest::newRow("right shift") << "RIGHTSHIFT" << 0xB010;
        QTest::newRow("left alt") << "LEFTALT" << 0xA012;
        QTest::newRow("left meta") << "LEFTMETA" << 0xA09D;
        QTest::newRow("enter") << "ENTER" << 0x0A;
        QTest::newRow("escape") << "ESCAPE" << 0x1B;
        QTest::newRow("M") << "M" << 0x4D;
        QTest::newRow("P") << "P" << 0x50;
        QTest::newRow("W") << "W" << 0x57;
        QTest::newRow("lower case is not a hook name") << "f5" << 0;
        QTest::newRow("F13 unknown") << "F13" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void keyNames() {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(int(tv::keys::codeForName(name)), code);
        // Known codes must also survive the way back: 0x74 gives a name whose upper-case form
        // gives 0x74 again. The upper-casing matters because lookup is case-sensitive, and rows
        // with code 0 have no name to return to.
        if (code) QCOMPARE(tv::keys::codeForName(tv::keys::nameForCode(quint16(code)).toUpper()), quint16(code));
    }
};

QTEST_GUILESS_MAIN(TestHookService)
#include "test_hook_service.moc"
