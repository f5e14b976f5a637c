// Export and Import in the built program on Xvfb + openbox, between two data folders: the
// first program gets a sound file of the test's making for prompt 1 (Browse in Qt's picker),
// OK, then Export into a ZIP through the save picker; the original sound is moved away; a
// second program with a fresh, empty data folder imports that ZIP (the file picker, then the
// music-folder picker), and Preview in its prompt-1 row plays the copy in the new music
// folder: SDL's disk audio driver writes what the player sends to the device into a file,
// where the test's square wave shows by its exact sample values. Screenshots go to
// <build>/tests/screens/archive/ (about 30 s).

#include "DesktopSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

using namespace e2e;

namespace {

void keys(const QString& k) { xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), k}); }
void type(const QString& text) { xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}); }

QJsonObject prompt1Of(const QString& settingsFile) {
    return jsonFile(settingsFile).value(QStringLiteral("Prompt1")).toObject();
}

// One second of a 441 Hz square wave at +-kLevel, 16-bit mono at 44.1 kHz: a sound no
// built-in file makes, recognised in the device output by its exact sample values.
constexpr qint16 kLevel = 12000;
QByteArray squareWav() {
    const int frames = 44100;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const qint16 s = (i / 50) % 2 ? -kLevel : kLevel;
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + u32(quint32(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(44100) + u32(88200) + u16(2) +
           u16(16) + "data" + u32(quint32(data.size())) + data;
}

// Samples of the device output (16-bit) at exactly +-kLevel.
qsizetype squareSamples(const QString& raw) {
    const QByteArray bytes = fileBytes(raw);
    const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
    qsizetype n = 0;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) n += std::abs(int(s[i])) == kLevel;
    return n;
}

// Places inside the 600 x 480 settings window (its fixed layout, as the screenshots show).
const QPoint kBehaviorTab(134, 58);
const QPoint kPrompt1Page(70, 192);
const QPoint kEnablePrompt1(153, 95);
const QPoint kPlayMusic(153, 243);
const QPoint kSoundList(262, 281);
const QPoint kBrowse(399, 281);
const QPoint kPreview(509, 281);
const QPoint kExport(252, 458);
const QPoint kImport(372, 458);
const QPoint kCancel(473, 458);
const QPoint kOk(553, 458);
const QPoint kPickerNameField(320, 358);  // in Qt's 630 x 412 file picker
const QPoint kGuideCloseFromCorner(34, 29);  // the guide's Close, from its bottom-right corner

}  // namespace

class TestSettingsArchiveE2e : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_shots = QStringLiteral(TARNVEL_TEST_DIR "/screens/archive");
    QProcess* m_tarnvel = nullptr;

    QString home(const QString& who) const { return m_work.filePath(who); }
    ProgramHome programHome(const QString& who) const {
        return {home(who) + QStringLiteral("/.config"), m_work.filePath(who + QStringLiteral(".out"))};
    }
    QString settingsFile(const QString& who) const { return programHome(who).dataDir() + QStringLiteral("/tqsettings.json"); }
    QString sound() const { return m_work.filePath(QStringLiteral("sounds/tone.wav")); }
    QString zip() const { return m_work.filePath(QStringLiteral("out/Tarnvel_cfg.zip")); }
    QString musicFolder() const { return home(QStringLiteral("b")) + QStringLiteral("/Music"); }
    QString deviceOutput() const { return m_work.filePath(QStringLiteral("device.raw")); }

    void shot(const QString& name, const QRect& area) {
        QTest::qWait(300);
        screenshot(m_work.filePath(QStringLiteral("root.png"))).copy(area).save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Starts the program with its own home and data folder; the clock's rectangle once it
    // shows (empty when it does not).
    QRect start(const QString& who, const QByteArray& audio) {
        qputenv("HOME", home(who).toUtf8());
        qputenv("SDL_AUDIODRIVER", audio);
        m_tarnvel = startProgram(this, QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel"), programHome(who).configHome,
                                 programHome(who).outFile);
        if (!m_tarnvel->waitForStarted(5000)) return {};
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (programHome(who).runLog().contains(QStringLiteral("Program started")))
                if (auto g = mappedClock()) return g->rect;
            QTest::qWait(100);
        }
        return {};
    }
    void quit() {
        m_tarnvel->terminate();  // the tray's orderly quit
        QVERIFY(m_tarnvel->waitForFinished(15000));
        QCOMPARE(m_tarnvel->exitCode(), 0);
        stopProgram(m_tarnvel);
    }

    // Types a path into the name field of the open Qt picker of that title and takes it.
    // The field is clicked first: on a busy machine the keyboard focus may reach the new
    // window later than its map, and keys typed before would go elsewhere.
    void answerPicker(const QString& title, const QString& path) {
        const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
        const QRect picker = waitMapped(pattern);
        QVERIFY2(!picker.isEmpty(), qPrintable(title + QStringLiteral(" did not open")));
        QCOMPARE(picker.size(), QSize(630, 412));
        QTest::qWait(300);
        clickAt(picker.topLeft() + kPickerNameField);
        QTest::qWait(200);
        keys(QStringLiteral("ctrl+a"));
        type(path);
        keys(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(pattern).has_value(), 10000);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        QDir().mkpath(m_shots);
        QDir().mkpath(m_work.filePath(QStringLiteral("sounds")));
        QDir().mkpath(m_work.filePath(QStringLiteral("out")));
        QFile wav(sound());
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(squareWav());
        wav.close();
        QDir().mkpath(programHome(QStringLiteral("a")).dataDir());
        QFile settings(settingsFile(QStringLiteral("a")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("ShowIntroWnd"), false},
                                                 {QStringLiteral("LanguageSel"), QStringLiteral("en-US")}})
                           .toJson());
        settings.close();
        // the second program starts from nothing but a home with a music folder
        QDir().mkpath(musicFolder());
        qputenv("SDL_DISKAUDIOFILE", deviceOutput().toUtf8());
    }

    void cleanupTestCase() {
        stopProgram(m_tarnvel);
        if (qEnvironmentVariableIsSet("TARNVEL_KEEP_E2E")) m_work.setAutoRemove(false);
    }

    void exportCarriesTheChosenSound() {
        const QRect clock = start(QStringLiteral("a"), "dummy");
        QVERIFY2(!clock.isEmpty(), "the first program did not start");
        QRect settings = openSettingsFromClock(clock);
        QCOMPARE(settings.size(), QSize(600, 480));
        clickAt(settings.topLeft() + kBehaviorTab);
        clickAt(settings.topLeft() + kPrompt1Page);
        clickAt(settings.topLeft() + kEnablePrompt1);
        clickAt(settings.topLeft() + kPlayMusic);
        clickAt(settings.topLeft() + kBrowse);
        answerPicker(QStringLiteral("Chose a Music File"), sound());
        shot(QStringLiteral("a-prompt1-chosen"), settings);
        clickAt(settings.topLeft() + kOk);
        QTRY_COMPARE_WITH_TIMEOUT(prompt1Of(settingsFile(QStringLiteral("a"))).value(QStringLiteral("MusicFile")).toString(), sound(), 5000);
        QVERIFY(prompt1Of(settingsFile(QStringLiteral("a"))).value(QStringLiteral("PlayMusic")).toBool());

        settings = openSettingsFromClock(clock);
        QCOMPARE(settings.size(), QSize(600, 480));
        clickAt(settings.topLeft() + kExport);
        answerPicker(QStringLiteral("Save File"), zip());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(zip()).size() > 0, 5000);
        QCOMPARE(runOut(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip()}), QStringLiteral("tqsettings.json\ntone.wav\n"));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip(), QStringLiteral("tone.wav")});
        QVERIFY(unzip.waitForFinished(10000));
        QCOMPARE(unzip.readAllStandardOutput(), squareWav());
        clickAt(settings.topLeft() + kCancel);
        quit();
        // from here on only the imported copy can sound
        QVERIFY(QDir().rename(m_work.filePath(QStringLiteral("sounds")), m_work.filePath(QStringLiteral("sounds-gone"))));
    }

    void importIntoAFreshFolderPlaysTheSound() {
        QVERIFY(!QFile::exists(programHome(QStringLiteral("b")).dataDir()));
        const QRect clock = start(QStringLiteral("b"), "disk");
        QVERIFY2(!clock.isEmpty(), "the second program did not start");
        // a fresh folder greets with the guide in the screen's middle: closed, so it covers
        // no button of the settings window
        const QRect guide = waitMapped(QStringLiteral("^Getting Started$"));
        QVERIFY2(!guide.isEmpty(), "the fresh program showed no guide");
        shot(QStringLiteral("b-fresh"), QRect(0, 0, 1920, 1080));
        clickAt(guide.bottomRight() + QPoint(1, 1) - kGuideCloseFromCorner);
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Getting Started$")).has_value(), 5000);
        const QRect settings = openSettingsFromClock(clock);
        QCOMPARE(settings.size(), QSize(600, 480));
        clickAt(settings.topLeft() + kImport);
        answerPicker(QStringLiteral("Select Config File"), zip());
        // with the closing slash: the bare name would open the completer's list, and Return
        // on that list picks the folder above
        answerPicker(QStringLiteral("Select Music Folder"), musicFolder() + QLatin1Char('/'));

        // the sound is copied into the chosen folder and the setting points there
        const QString copy = musicFolder() + QStringLiteral("/tone.wav");
        QTRY_COMPARE_WITH_TIMEOUT(prompt1Of(settingsFile(QStringLiteral("b"))).value(QStringLiteral("MusicFile")).toString(), copy, 5000);
        QCOMPARE(fileBytes(copy), squareWav());
        QVERIFY(prompt1Of(settingsFile(QStringLiteral("b"))).value(QStringLiteral("Enabled")).toBool());

        // the window shows the imported settings; Preview plays the copy
        shot(QStringLiteral("b-after-import"), settings);
        clickAt(settings.topLeft() + kBehaviorTab);
        clickAt(settings.topLeft() + kPrompt1Page);
        shot(QStringLiteral("b-prompt1-imported"), settings);
        // the sound list open: its custom entry in full
        clickAt(settings.topLeft() + kSoundList);
        QTest::qWait(500);
        shot(QStringLiteral("b-sound-list"), settings.adjusted(0, 0, 300, 0));
        keys(QStringLiteral("Escape"));
        QTest::qWait(300);
        QCOMPARE(squareSamples(deviceOutput()), 0);
        clickAt(settings.topLeft() + kPreview);
        // the square wave at full volume after the 500 ms fade-in: far more than a tenth
        // of a second of its exact values
        QTRY_VERIFY_WITH_TIMEOUT(squareSamples(deviceOutput()) > 8000, 10000);
        QVERIFY(!mappedWindow(QStringLiteral("^Notice$")).has_value());  // no "not found" box
        const QString log = QString::fromUtf8(fileBytes(programHome(QStringLiteral("b")).dataDir() + QStringLiteral("/logs/log.txt")));
        QVERIFY2(!log.contains(QStringLiteral("无法加载音频文件")) && !log.contains(QStringLiteral("[PlayAsync")) &&
                     !log.contains(QStringLiteral("ImPort")),
                 qPrintable(log));
        clickAt(settings.topLeft() + kOk);
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Tarnvel Settings$")).has_value(), 5000);
        quit();
    }
};

QTEST_MAIN(TestSettingsArchiveE2e)
#include "test_settings_archive_e2e.moc"
