// The music player facade over a recording native table, on the manual clock.

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "CapturedOutput.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "timing/music/MusicPlayer.h"

#include "../../../tools/TimeScale.h"

using namespace std::chrono_literals;

namespace {

// One entry of the log. Native calls and console lines share the type so that their order can be
// compared.
struct Event {
    QString what;     // native call name or "console"
    QString text;     // path or console line
    float value = 0;  // volume or flag
    tv::Clock::time_point at;
};

// Records every native call and console line in order, with the manual clock's time.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;
    bool playing = false;
    bool createOk = true, initOk = true, loadOk = true, playOk = true;
    int destroyed = 0;

    // Waiters are notified after the lock is released, so they do not wake just to block on it.
    void add(const QString& what, const QString& text = QString(), float value = 0) {
        Event e{what, text, value, tv::clock().now()};
        {
            std::lock_guard lock(m);
            events.push_back(std::move(e));
        }
        cv.notify_all();
    }
    std::size_t size() {
        std::lock_guard lock(m);
        return events.size();
    }
    // The caller must hold m. waitForCount needs this form: its predicate runs with the mutex
    // held, where count() would lock it a second time.
    std::size_t countLocked(const QString& what) {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.what == what; }));
    }
    std::size_t count(const QString& what) {
        std::lock_guard lock(m);
        return countLocked(what);
    }
    // The time limit is real time, not the manual clock's. It asks for at least n because more
    // events may arrive before the waiter wakes.
    bool waitForCount(const QString& what, std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, tvtest::scaled(std::chrono::milliseconds(5000)), [&] { return countLocked(what) >= n; });
    }
    std::vector<Event> snapshot() {
        std::lock_guard lock(m);
        return events;
    }
    // Puts back the defaults where every native call succeeds, so a case sets just the failures it
    // wants.
    void reset() {
        std::lock_guard lock(m);
        events.clear();
        playing = false;
        createOk = initOk = loadOk = playOk = true;
        destroyed = 0;
    }
};

// Global because the table below holds plain function pointers, and lambdas turned into those
// cannot capture anything.
Recorder rec;
// Its address serves as a non-null player handle; the value is not used.
int g_playerObject;

// The entries are positional and must keep the field order of tv::AudioApi. IsPlaying records
// nothing, so asking for the state leaves the log unchanged. A failing Play leaves playing false.
const tv::AudioApi recordingApi{
    [] { rec.add("Create"); return rec.createOk ? static_cast<void*>(&g_playerObject) : nullptr; },
    [](void*) { rec.add("Destroy"); ++rec.destroyed; },
    [](void*) { rec.add("Initialize"); return rec.initOk ? 1 : 0; },
    [](void*, const char* path) { rec.add("LoadSound", QString::fromUtf8(path)); return rec.loadOk ? 1 : 0; },
    [](void*) { rec.add("Play"); rec.playing = rec.playOk; return rec.playOk ? 1 : 0; },
    [](void*) { rec.add("Stop"); rec.playing = false; return 1; },
    [](void*) { return rec.playing ? 1 : 0; },
    [](void*, float v) { rec.add("SetVolume", {}, v); },
    [](void*, int loop) { rec.add("SetLooping", {}, static_cast<float>(loop)); },
};

std::vector<float> volumes(const std::vector<Event>& ev, std::size_t from = 0) {
    std::vector<float> out;
    for (std::size_t i = from; i < ev.size(); ++i)
        if (ev[i].what == QLatin1String("SetVolume")) out.push_back(ev[i].value);
    return out;
}
// Turns whole percents into the fractions the player sends, 41 into 0.41f. The lists are compared
// without tolerance.
std::vector<float> asVolumes(std::initializer_list<int> v) {
    std::vector<float> out;
    for (int x : v) out.push_back(static_cast<float>(x) / 100.0f);
    return out;
}
QStringList names(const std::vector<Event>& ev) {
    QStringList out;
    for (const auto& e : ev) out << (e.what == QLatin1String("console") ? e.text : e.what);
    return out;
}
// Matches either field, so a native call is found by its name and a console line by its text.
// Returns -1 when there is none.
int indexOf(const std::vector<Event>& ev, const QString& what, int from = 0) {
    for (int i = from; i < static_cast<int>(ev.size()); ++i)
        if (ev[i].what == what || ev[i].text == what) return i;
    return -1;
}

}  // namespace

// Each case gets a fresh ManualClock, and the recording table unless it swaps that out. Fades run
// on workers that sleep on this clock, so a case waits until they sleep, moves time, then waits
// for the recorded effect.
class TestMusicPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<tv::ManualClock> m_clock;

    // Once the given number of workers sleep, time moves d ahead; then we wait for the
    // volume the fading worker sends next (only fades send volumes).
    bool wake(std::chrono::milliseconds d, std::size_t sleepers = 1) {
        // Time that passes before the worker sleeps would not count towards its sleep, so the
        // sleepers come first. The count is taken before the advance, or the new volume might
        // already be in it and the wait would time out.
        if (!m_clock->waitForSleepers(sleepers, tvtest::scaled(std::chrono::seconds(5)))) return false;
        const std::size_t n = rec.count("SetVolume");
        m_clock->advance(d);
        return rec.waitForCount("SetVolume", n + 1);
    }
    // Time moves one step at a time, so each volume is recorded with its own clock time.
    bool wakeSteps(int steps, std::size_t sleepers = 1) {
        for (int i = 0; i < steps; ++i)
            if (!wake(50ms, sleepers)) return false;
        return true;
    }
    // Plays a sound with a 0 ms fade (one step) so that a player exists.
    bool startPlaying(std::optional<int> seconds = std::nullopt) {
        // Given a positive length, this also leaves a delayed stop sleeping on the clock, which
        // later waits have to count as a sleeper.
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/sounds/first.mp3"), 0, seconds);
        if (!wake(50ms)) return false;
        f.waitForFinished();
        return true;
    }

private slots:
    void initTestCase() {
        // Console lines join the same list as the native calls, which lets cases check the order
        // between them.
        tv::music::setConsoleSinkForTesting([](const QString& line) { rec.add("console", line); });
    }
    void init() {
        m_clock = std::make_unique<tv::ManualClock>();
        tv::setClock(m_clock.get());
        tv::music::setNativeApiForTesting(&recordingApi);
        rec.reset();
    }
    void cleanup() {
        // The order matters: the player is reset, then the pool's workers finish, and only then is
        // the clock taken away. The next init() destroys this ManualClock, so no worker may still
        // be using it.
        tv::music::resetForTesting();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        tv::setClock(nullptr);
    }

    void builtInSoundsAreResources() {
        const QStringList names{"applause1", "applause2", "Electronic1", "Electronic2", "Electronic3", "Electronic4", "jingle1",
                                "jingle2", "jingle3", "jingle4", "jingle5", "music1", "music2", "music3"};
        for (const QString& n : names) {
            QFile f(QStringLiteral(":/Assets/Sounds/%1.mp3").arg(n));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(n));
            // An MP3 may start without an ID3 tag, so a size above 1000 bytes is accepted as well.
            QVERIFY(f.read(3) == "ID3" || f.size() > 1000);
        }
        // Also fails when a sound is added to the folder but not to the list.
        QCOMPARE(QDir(QStringLiteral(":/Assets/Sounds")).entryList().size(), names.size());
    }

    void fadeInStartsSilentAndRisesInTenths() {
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/sounds/a.mp3"), 500, std::nullopt);
        QVERIFY(wakeSteps(10));
        f.waitForFinished();
        const auto ev = rec.snapshot();
        QCOMPARE(names(ev).mid(0, 6), (QStringList{"Create", "Initialize", "LoadSound", "SetLooping", "SetVolume", "Play"}));
        QCOMPARE(ev[2].text, QStringLiteral("/sounds/a.mp3"));
        QCOMPARE(ev[3].value, 0.0f);
        // Twelve values: the 0 set before Play, the fade's own starting 0, then ten rises of 10.
        QCOMPARE(volumes(ev), asVolumes({0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        // one step every 50 ms, full volume after 500 ms
        const auto t0 = ev[4].at;
        QCOMPARE(ev.back().at - t0, tv::Clock::duration(500ms));
        QCOMPARE(ev[ev.size() - 2].at - t0, tv::Clock::duration(450ms));
    }

    void fadeVolume_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("ms");
        QTest::addColumn<std::vector<float>>("expected");
        QTest::newRow("in 500") << 0 << 100 << 500 << asVolumes({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
        // 600 ms in 50 ms steps makes 12 steps of 8.33. Values are cut to whole percents, not
        // rounded: 91.67 gives 91 and 66.67 gives 66.
        QTest::newRow("out 600") << 100 << 0 << 600 << asVolumes({100, 91, 83, 75, 66, 58, 50, 41, 33, 25, 16, 8, 0});
        QTest::newRow("in -500 like 500") << 0 << 100 << -500 << asVolumes({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
        // Even a zero length takes one step, from the start value straight to the end value.
        QTest::newRow("0 ms: one step") << 100 << 0 << 0 << asVolumes({100, 0});
    }
    void fadeVolume() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, ms);
        QFETCH(std::vector<float>, expected);
        QVERIFY(startPlaying());
        // The volumes startPlaying sent lie before this index and stay out of the comparison.
        const std::size_t start = rec.size();
        auto f = MusicPlayer::FadeVolume(from, to, ms);
        // The first volume goes out before any sleep, so there is one step fewer than values: 13
        // values for 600 ms need 12 steps.
        QVERIFY(wakeSteps(static_cast<int>(expected.size()) - 1));
        f.waitForFinished();
        QCOMPARE(volumes(rec.snapshot(), start), expected);
    }

    void fadeWithoutPlayerEndsAtOnce() {
        auto f = MusicPlayer::FadeVolume(0, 100, 500);
        // The clock is not moved here, so a fade that slept on it would hang the case.
        f.waitForFinished();
        QCOMPARE(rec.size(), std::size_t{0});
        QVERIFY(!MusicPlayer::IsPlaying());
    }

    // A length of zero or less has to behave like no length: played once, with no stop scheduled.
    void playOnceWithoutLength_data() {
        QTest::addColumn<std::optional<int>>("seconds");
        QTest::newRow("absent") << std::optional<int>();
        QTest::newRow("0") << std::optional<int>(0);
        QTest::newRow("negative") << std::optional<int>(-3);
    }
    void playOnceWithoutLength() {
        QFETCH(std::optional<int>, seconds);
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/sounds/b.mp3"), 100, seconds);
        // A 100 ms fade is two steps of 50 ms.
        QVERIFY(wakeSteps(2));
        f.waitForFinished();
        const auto ev = rec.snapshot();
        QCOMPARE(ev[indexOf(ev, "SetLooping")].value, 0.0f);
        QCOMPARE(indexOf(ev, "console"), -1);  // no delayed stop scheduled
        QCOMPARE(indexOf(ev, "Stop"), -1);
        QVERIFY(MusicPlayer::IsPlaying());
    }

    void playLengthLoopsThenStopsAfterIt() {
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/sounds/c.mp3"), 500, 5);
        QVERIFY(wakeSteps(10));
        f.waitForFinished();
        auto ev = rec.snapshot();
        QCOMPARE(ev[indexOf(ev, "SetLooping")].value, 1.0f);
        // The event just before the "Scheduled" line is the last fade-in volume. The 5 seconds are
        // counted from its time, not from the start of the sound.
        const auto fadeInEnd = ev[indexOf(ev, "[StartDelayedStop] Scheduled stop in 5 seconds") - 1].at;
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(rec.snapshot(), "[StartDelayedStop] Waiting for 5 seconds before stopping") > 0, tvtest::scaled(5000));

        // This advance ends the delayed stop's wait, and its fade-out sends 100 before sleeping.
        // That volume is what wake() waits for; the 12 steps after it go down to 0.
        QVERIFY(wake(5000ms));  // "Executing delayed stop   ", then the 600 ms fade-out
        QVERIFY(wakeSteps(12));
        const int exec = indexOf(rec.snapshot(), "[StartDelayedStop] Executing delayed stop   ");
        QVERIFY(exec > 0);
        // Stop comes after the last volume, so it may not be recorded yet when wakeSteps returns.
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(rec.snapshot(), "Stop", exec) > 0, tvtest::scaled(5000));
        ev = rec.snapshot();
        QCOMPARE(ev[exec].at - fadeInEnd, tv::Clock::duration(5s));
        QCOMPARE(volumes(ev, exec), asVolumes({100, 91, 83, 75, 66, 58, 50, 41, 33, 25, 16, 8, 0}));
        const int stop = indexOf(ev, "Stop", exec);
        // 12 steps of 50 ms: Stop follows the last one with no further delay.
        QCOMPARE(ev[stop].at - ev[exec].at, tv::Clock::duration(600ms));
        QVERIFY(!MusicPlayer::IsPlaying());
    }

    void newSoundFadesOldOutAndCancelsItsDelayedStop() {
        QVERIFY(startPlaying(5));  // loops, delayed stop pending
        QVERIFY(m_clock->waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        const std::size_t start = rec.size();
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/sounds/new.mp3"), 500, std::nullopt);
        // Two sleepers are required because the delayed stop is already asleep. Waiting for one
        // would be satisfied by it alone, and time could move before the fading worker sleeps.
        QVERIFY(wakeSteps(2, 2));  // 100 ms fade-out beside the sleeping delayed stop
        // The cancelled stop has to be gone first: the next steps wait for a single sleeper, and
        // it could be taken for the fading worker.
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(rec.snapshot(), "[StartDelayedStop] Delayed stop canceled") >= 0, tvtest::scaled(5000));
        QVERIFY(wakeSteps(10));  // fade-in of the new sound
        f.waitForFinished();
        auto ev = rec.snapshot();
        // From here on, indexes in ev count from the second PlayAsync call.
        ev.erase(ev.begin(), ev.begin() + static_cast<long>(start));
        const int stop = indexOf(ev, "Stop");
        const int load = indexOf(ev, "LoadSound");
        const int canceled = indexOf(ev, "[StartDelayedStop] Delayed stop canceled");
        // The old sound is stopped before the new one is loaded.
        QVERIFY(stop >= 0 && load > stop);
        QVERIFY(canceled >= 0);
        // A fade-out of 100 ms has two steps, hence 100, 50, 0.
        QCOMPARE(volumes(std::vector<Event>(ev.begin(), ev.begin() + stop)), asVolumes({100, 50, 0}));
        QCOMPARE(ev[stop].at - ev[0].at, tv::Clock::duration(100ms));
        QCOMPARE(ev[load].text, QStringLiteral("/sounds/new.mp3"));
        // the old delayed stop never fires: much later the new sound still plays
        m_clock->advance(60s);
        QVERIFY(MusicPlayer::IsPlaying());
        // ev was trimmed, so start is added to get back to an index in the full list. The extra 1
        // steps over the old sound's own Stop.
        QCOMPARE(indexOf(rec.snapshot(), "Stop", static_cast<int>(start) + stop + 1), -1);
    }

    void stopFadesOutAndCancelsDelayedStop() {
        QVERIFY(startPlaying(30));
        QVERIFY(m_clock->waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        const std::size_t start = rec.size();
        auto f = MusicPlayer::StopAsync(600);
        // The delayed stop must stay asleep until the fade-out ends, or these waits for two
        // sleepers would fail. The fade takes 600 ms in all, far short of the 30 s at which that
        // stop would fire.
        QVERIFY(wakeSteps(12, 2));
        f.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(rec.snapshot(), "[StartDelayedStop] Delayed stop canceled") >= 0, tvtest::scaled(5000));
        const auto ev = rec.snapshot();
        QCOMPARE(volumes(ev, start), asVolumes({100, 91, 83, 75, 66, 58, 50, 41, 33, 25, 16, 8, 0}));
        QVERIFY(indexOf(ev, "Stop", static_cast<int>(start)) > 0);
        QVERIFY(!MusicPlayer::IsPlaying());
    }

    void loadAndPlayFailuresAreLoggedAndFadeStillRuns() {
        rec.loadOk = false;
        rec.playOk = false;
        // These messages are looked for in the process's output, not among the recorded console
        // lines.
        CapturedOutput out;
        auto f = MusicPlayer::PlayAsync(QStringLiteral("/no/such.mp3"), 500, std::nullopt);
        QVERIFY(wakeSteps(10));
        f.waitForFinished();
        QCOMPARE(out.count(QStringLiteral("无法加载音频文件")), 1);
        QCOMPARE(out.count(QStringLiteral("无法开始播放")), 1);
        out.restore();
        // The same 12 values as a successful 500 ms fade-in: the 0 before Play and 11 from the
        // fade.
        QCOMPARE(volumes(rec.snapshot()).size(), std::size_t{12});
    }

    void realLibraryPlaysABuiltInSound() {
        // With the manual clock removed the fades take real time, so the calls below use lengths
        // of 0 to keep them to one step.
        tv::setClock(nullptr);
        tv::music::setNativeApiForTesting(nullptr);
        tv::music::setLibraryFolder(QStringLiteral(TARNVEL_BIN_DIR));
        // The native library opens files by path, so the built-in sound is needed as a real file.
        const QString path = commonFuns::GetPhysicalPathFromResource(QStringLiteral("jingle1.mp3"));
        QVERIFY(QFileInfo(path).isFile());
        MusicPlayer::PlayAsync(path, 0, 0).waitForFinished();
        QVERIFY(MusicPlayer::IsPlaying());
        MusicPlayer::StopAsync(0).waitForFinished();
        QVERIFY(!MusicPlayer::IsPlaying());
        tv::music::setLibraryFolder(QString());
    }

    void noPlayer_data() {
        QTest::addColumn<int>("failure");  // 0 no library, 1 create fails, 2 initialize fails
        QTest::addColumn<QString>("message");
        QTest::newRow("no library") << 0 << QStringLiteral("AudioPlayer初始化失败:Unable to load shared library 'miniaudio'");
        QTest::newRow("create fails") << 1 << QStringLiteral("AudioPlayer初始化失败:Failed to create audio player");
        QTest::newRow("initialize fails") << 2 << QStringLiteral("AudioPlayer初始化失败:Failed to initialize audio player");
    }
    void noPlayer() {
        QFETCH(int, failure);
        QFETCH(QString, message);
        QTemporaryDir empty;
        // An empty folder holds no library to load. The other two failures keep the recording
        // table and make one of its calls fail.
        if (failure == 0) {
            tv::music::setNativeApiForTesting(nullptr);
            tv::music::setLibraryFolder(empty.path());
        }
        rec.createOk = failure != 1;
        rec.initOk = failure != 2;
        CapturedOutput out;
        // The clock stands still in this case, so the call has to finish without starting a fade
        // or waiting for the 5 seconds.
        MusicPlayer::PlayAsync(QStringLiteral("/sounds/a.mp3"), 500, 5).waitForFinished();
        MusicPlayer::PlayAsync(QStringLiteral("/sounds/a.mp3"), 500, 5).waitForFinished();
        QVERIFY(!MusicPlayer::IsPlaying());
        MusicPlayer::StopAsync(600).waitForFinished();  // nothing to stop: returns without waiting on the clock
        // Read before restore() and checked after it, so that a failed check prints to the real
        // output.
        const QString text = out.text();
        out.restore();
        QCOMPARE(text.count(message), 2);  // tried again on each play
        QVERIFY(!text.contains(QStringLiteral("[PlayAsync")));
        const auto ev = rec.snapshot();
        QCOMPARE(indexOf(ev, "LoadSound"), -1);
        // Two plays create two players when Initialize fails, and both are destroyed. When Create
        // fails there is no handle to free.
        QCOMPARE(rec.destroyed, failure == 2 ? 2 : 0);  // a created but unusable player is freed
        tv::music::setLibraryFolder(QString());
    }
};

// Runs with a QCoreApplication: no display is needed, and the QTRY macros still have events to
// process while they wait.
QTEST_GUILESS_MAIN(TestMusicPlayer)
#include "test_music_player.moc"
