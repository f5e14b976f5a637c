// libminiaudio.so itself, loaded the way the program loads it, on SDL's dummy and
// disk audio drivers, with a short tone made by sox.

#include <QtTest>

#include <dlfcn.h>

#include <thread>
#include <vector>

#include "../../../tools/TimeScale.h"

namespace {

// Entry points of the library, filled by name in initTestCase. Create returns an opaque handle
// that the other calls take and Destroy ends. The int results are flags: 1 for success or yes, 0
// for failure or no.
struct Api {
    void* (*Create)();
    void (*Destroy)(void*);
    int (*Initialize)(void*);
    int (*LoadSound)(void*, const char*);
    int (*Play)(void*);
    int (*Stop)(void*);
    int (*IsPlaying)(void*);
    void (*SetVolume)(void*, float);
    void (*SetLooping)(void*, int);
};

// F is deduced from the Api field, so the symbol is cast to that field's signature; nothing
// compares it with the library's own.
template <typename F>
bool bindTo(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// A new QFileInfo for each call, because one object caches the size. A file that does not exist
// yet counts as 0 bytes.
qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

// The cases share one loaded library and one tone file from initTestCase; each case creates and
// destroys its own players.
class TestMiniaudio : public QObject {
    Q_OBJECT

    Api a{};
    QTemporaryDir m_dir;
    QString m_tone;  // 0.3 s, 440 Hz

private slots:
    void initTestCase() {
        // The library stays loaded for the whole run, which keeps the bound pointers valid.
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call.
        void* lib = dlopen(TARNVEL_BIN_DIR "/libminiaudio.so", RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib, dlerror());
        QVERIFY(bindTo(lib, "AudioPlayer_Create", a.Create) && bindTo(lib, "AudioPlayer_Destroy", a.Destroy) &&
                bindTo(lib, "AudioPlayer_Initialize", a.Initialize) && bindTo(lib, "AudioPlayer_LoadSound", a.LoadSound) &&
                bindTo(lib, "AudioPlayer_Play", a.Play) && bindTo(lib, "AudioPlayer_Stop", a.Stop) &&
                bindTo(lib, "AudioPlayer_IsPlaying", a.IsPlaying) && bindTo(lib, "AudioPlayer_SetVolume", a.SetVolume) &&
                bindTo(lib, "AudioPlayer_SetLooping", a.SetLooping));
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        const QString sox = qEnvironmentVariable("SOX", QStringLiteral("sox"));
        // QProcess::execute gives -2 when sox cannot be started and -1 when it crashes, so both
        // fail here too.
        QCOMPARE(QProcess::execute(sox, {"-n", "-r", "44100", "-c", "1", "-b", "16", m_tone, "synth", "0.3", "sine", "440", "gain", "-3"}), 0);
        // SDL reads this when its audio starts, so it is set before the first player is
        // initialised.
        qputenv("SDL_AUDIODRIVER", "dummy");
    }

    void toneStopsPlayingAtItsEnd() {
        void* p = a.Create();
        QVERIFY(p);
        QCOMPARE(a.Initialize(p), 1);
        QCOMPARE(a.IsPlaying(p), 0);
        QCOMPARE(a.LoadSound(p, m_tone.toUtf8().constData()), 1);
        a.SetLooping(p, 0);
        QCOMPARE(a.Play(p), 1);
        QCOMPARE(a.IsPlaying(p), 1);
        // With looping off the flag has to drop by itself after about 0.3 s; the timeout is just
        // an upper bound.
        QTRY_COMPARE_WITH_TIMEOUT(a.IsPlaying(p), 0, tvtest::scaled(3000));
        a.Destroy(p);
    }

    void loopingKeepsPlayingUntilStopped() {
        void* p = a.Create();
        QCOMPARE(a.Initialize(p), 1);
        QCOMPARE(a.LoadSound(p, m_tone.toUtf8().constData()), 1);
        a.SetLooping(p, 1);
        QCOMPARE(a.Play(p), 1);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {  // more than three times the tone's length (its own: fixed)
            QCOMPARE(a.IsPlaying(p), 1);
            QTest::qWait(50);
        }
        QCOMPARE(a.Stop(p), 1);
        QCOMPARE(a.IsPlaying(p), 0);
        a.Destroy(p);
    }

    void builtInMp3LoadsAndBadInputFails() {
        void* p = a.Create();
        QCOMPARE(a.LoadSound(p, m_tone.toUtf8().constData()), 0);  // not initialised yet
        QCOMPARE(a.Initialize(p), 1);
        QCOMPARE(a.Play(p), 0);  // nothing loaded
        QCOMPARE(a.LoadSound(p, "/no/such/file.mp3"), 0);
        QCOMPARE(a.LoadSound(p, nullptr), 0);
        QCOMPARE(a.LoadSound(p, TARNVEL_SOURCE_DIR "/tarnvel/assets/sounds/jingle1.mp3"), 1);
        QCOMPARE(a.Play(p), 1);
        QCOMPARE(a.IsPlaying(p), 1);
        // a failed load stops and drops the current sound: nothing is left to play
        QCOMPARE(a.LoadSound(p, "/no/such/file.mp3"), 0);
        QCOMPARE(a.IsPlaying(p), 0);
        QCOMPARE(a.Play(p), 0);
        QCOMPARE(a.LoadSound(p, TARNVEL_SOURCE_DIR "/tarnvel/assets/sounds/jingle1.mp3"), 1);
        // A null path has to drop the loaded sound as a missing file does, so the next Play finds
        // nothing.
        QCOMPARE(a.LoadSound(p, nullptr), 0);
        QCOMPARE(a.Play(p), 0);
        a.Destroy(p);
        // null handles are refused, not dereferenced
        QCOMPARE(a.Initialize(nullptr), 0);
        QCOMPARE(a.IsPlaying(nullptr), 0);
        // These two return nothing to compare: the check is that they come back at all.
        a.SetVolume(nullptr, 1.0f);
        a.Destroy(nullptr);
    }

    void fadeInOutputStartsQuiet() {
        const QString raw = m_dir.filePath(QStringLiteral("out.raw"));
        // The disk driver writes the mixed samples to the file named below, which lets the test
        // measure loudness.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", raw.toUtf8());
        void* p = a.Create();
        QCOMPARE(a.Initialize(p), 1);
        QCOMPARE(a.LoadSound(p, m_tone.toUtf8().constData()), 1);
        a.SetLooping(p, 1);
        a.SetVolume(p, 0.0f);
        QCOMPARE(a.Play(p), 1);
        // raise the volume in tenths, one step per buffer the device has written
        const qint64 buffer = 1024 * 2 * 2;
        // A buffer is 1024 frames of 2 channels at 2 bytes, 4096 bytes. Waiting for the file to
        // grow ties the fade to real output instead of elapsed time.
        for (int step = 1; step <= 10; ++step) {
            const qint64 before = fileSize(raw);
            QTRY_VERIFY_WITH_TIMEOUT(fileSize(raw) >= before + buffer, tvtest::scaled(3000));
            a.SetVolume(p, static_cast<float>(step) / 10.0f);
        }
        const qint64 before = fileSize(raw);
        // Four more buffers, 16384 bytes, give the full volume time to reach the file.
        QTRY_VERIFY_WITH_TIMEOUT(fileSize(raw) >= before + 4 * buffer, tvtest::scaled(3000));
        a.Destroy(p);
        // The environment belongs to the whole process: without this, later cases would write to
        // disk too.
        qputenv("SDL_AUDIODRIVER", "dummy");

        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype n = bytes.size() / 2;
        // peak of each device buffer (1024 stereo frames)
        std::vector<int> peaks;
        // 2048 samples are 1024 stereo frames. An incomplete buffer at the end is left out.
        for (qsizetype i = 0; i + 2048 <= n; i += 2048) {
            int peak = 0;
            for (qsizetype j = i; j < i + 2048; ++j) peak = std::max(peak, std::abs(static_cast<int>(s[j])));
            peaks.push_back(peak);
        }
        // Leading silent buffers are skipped, so the last check judges the first one with sound in
        // it.
        const auto firstSound = std::find_if(peaks.begin(), peaks.end(), [](int v) { return v > 0; });
        QVERIFY(firstSound != peaks.end());
        const int loudest = *std::max_element(peaks.begin(), peaks.end());
        // Full scale is 32767 and -3 dB brings the tone's peak to about 23200, so 15000 is out of
        // reach unless the volume has risen well past half.
        QVERIFY2(loudest > 15000, qPrintable(QString::number(loudest)));
        // For a loudest peak of 23200 the limit is 6960: a start at volume 0.1 or 0.2 passes, one
        // at full volume does not.
        QVERIFY2(*firstSound < loudest * 3 / 10, qPrintable(QStringLiteral("%1 of %2").arg(*firstSound).arg(loudest)));
    }

    void callsFromManyThreadsAtOnce() {
        void* shared = a.Create();
        QCOMPARE(a.Initialize(shared), 1);
        const QByteArray tone = m_tone.toUtf8();
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            // t is copied because the loop changes it while threads run. Results are not checked
            // in here, since another thread may stop or reload the shared player between two
            // calls.
            threads.emplace_back([&, t] {
                void* own = a.Create();
                a.Initialize(own);
                for (int i = 0; i < 40; ++i) {
                    // Neighbouring threads use opposite players in a round: at i = 0 thread 0
                    // takes the shared one and thread 1 its own.
                    void* p = (i + t) % 2 ? own : shared;
                    a.LoadSound(p, tone.constData());
                    a.SetLooping(p, i % 2);
                    a.SetVolume(p, static_cast<float>(i % 10) / 10.0f);
                    a.Play(p);
                    a.IsPlaying(p);
                    a.Stop(p);
                }
                a.Destroy(own);
            });
        }
        // Joined before the shared player is checked and destroyed, so no thread can still hold
        // it.
        for (auto& th : threads) th.join();
        // Which thread set the shared player's looping last is down to scheduling; looping
        // keeps the tone playing however long this thread waits for the processor.
        a.SetLooping(shared, 1);
        QCOMPARE(a.LoadSound(shared, tone.constData()), 1);
        QCOMPARE(a.Play(shared), 1);
        QCOMPARE(a.IsPlaying(shared), 1);
        QCOMPARE(a.Stop(shared), 1);
        QCOMPARE(a.IsPlaying(shared), 0);
        a.Destroy(shared);
    }
};

QTEST_GUILESS_MAIN(TestMiniaudio)
#include "test_miniaudio.moc"
