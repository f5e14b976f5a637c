// Export and Import in the built program on Xvfb + openbox, between two data folders: the
// first program gets a sound file of the test's making for prompt 1 (Browse in Qt's picker),
// OK, then Export into a ZIP through the save picker; the original sound is moved away; a
// second program with a fresh, empty data folder refuses another program's archive, then
// imports that ZIP (the file picker, then the music-folder picker), and Preview in its
// prompt-1 row plays the copy in the new music folder: SDL's disk audio driver writes what the player sends to the device into a file,
// where the test's square wave shows by its exact sample values. Screenshots go to
// <build>/tests/screens/archive/ (about 30 s). The program runs through its entry with a
// test hand (the shell driver): the test finds the buttons and fields by their object names
// and checks that each click and each typed path took effect before the next step.

#include "DesktopSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

// The behaviour tab and its prompt-1 page in the settings window.
constexpr int kBehaviorTab = 1;
constexpr int kPrompt1Page = 3;

}  // namespace

class TestSettingsArchiveE2e : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    QString m_shots = QStringLiteral(TARNVEL_TEST_DIR "/screens/archive");

    // The home folder of program "a" or "b" (its settings are in the fixture's home of that run).
    QString home(const QString& who) const { return m_fx.filePath(who); }
    QString settingsFile() const { return m_fx.home().dataDir() + QStringLiteral("/tqsettings.json"); }
    QString sound() const { return m_fx.filePath(QStringLiteral("sounds/tone.wav")); }
    QString zip() const { return m_fx.filePath(QStringLiteral("out/Tarnvel_cfg.zip")); }
    QString foreignZip() const { return m_fx.filePath(QStringLiteral("out/other.zip")); }
    QString musicFolder() const { return home(QStringLiteral("b")) + QStringLiteral("/Music"); }
    QString deviceOutput() const { return m_fx.filePath(QStringLiteral("device.raw")); }

    void shot(const QString& name, const QRect& area) {
        QTest::qWait(tvtest::scaled(300));  // drawn for the picture kept for a look; no check reads it
        screenshot(m_fx.filePath(QStringLiteral("root.png"))).copy(area).save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Starts program "a" or "b" with its own home and data folder; the clock's rectangle
    // once it shows (empty when it does not).
    QRect start(const QString& who, const QByteArray& audio) {
        m_fx.freshHome(who);
        qputenv("HOME", home(who).toUtf8());
        qputenv("SDL_AUDIODRIVER", audio);
        if (!m_fx.startWithHand()) return {};
        return waitMapped(QStringLiteral("^Tarnvel$"), 30000);
    }
    void quit() {
        m_fx.program()->terminate();  // the tray's orderly quit
        QVERIFY(m_fx.program()->waitForFinished(tvtest::scaled(15000)));
        QCOMPARE(m_fx.program()->exitCode(), 0);
        m_fx.stopProgram();
    }

    // The settings window opened from the clock's menu ("Settings"); its rectangle.
    QRect openSettings(const QRect& clock) {
        clickAt(clock.center(), 3);
        if (!m_fx.stepDone(!waitMapped(QStringLiteral("^SharedMenuWnd$")).isEmpty(), QStringLiteral("clock-menu")) ||
            !m_fx.clickOn(QStringLiteral("setButton")))
            return {};
        const QRect settings = waitMapped(QStringLiteral("^Tarnvel Settings$"));
        m_fx.stepDone(!settings.isEmpty(), QStringLiteral("settings-opens"));
        return settings;
    }

    // Types a path into the name field of the open Qt picker of that title and takes it,
    // once the field has the focus and then holds the whole path.
    void answerPicker(const QString& title, const QString& path) {
        const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
        const QRect picker = waitMapped(pattern);
        QVERIFY2(!picker.isEmpty(), qPrintable(title + QStringLiteral(" did not open")));
        QCOMPARE(picker.size(), QSize(630, 412));
        QVERIFY(m_fx.focusOn(QStringLiteral("fileNameEdit"), pattern));
        keys(QStringLiteral("ctrl+a"));
        type(path);
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return m_fx.textOf(QStringLiteral("fileNameEdit")) == path; }, tvtest::scaled(20000)),
                              QStringLiteral("type-path")));
        keys(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(pattern).has_value(), tvtest::scaled(10000));
    }

    // The open settings window's prompt-1 page in front.
    bool showPrompt1Page() {
        return m_fx.showTab(QStringLiteral("SetTab"), kBehaviorTab) && m_fx.showTab(QStringLiteral("BehaviorTabs"), kPrompt1Page);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_shots);
        QDir().mkpath(m_fx.filePath(QStringLiteral("sounds")));
        QDir().mkpath(m_fx.filePath(QStringLiteral("out")));
        QFile wav(sound());
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(squareWav());
        wav.close();
        m_fx.freshHome(QStringLiteral("a"));
        QVERIFY(m_fx.writeSettings({{QStringLiteral("ShowIntroWnd"), false}, {QStringLiteral("LanguageSel"), QStringLiteral("en-US")}}));
        // the second program starts from nothing but a home with a music folder
        QDir().mkpath(musicFolder());
        // another program's settings file under our settings file's name, with a sound
        QProcess py;
        py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys, zipfile\n"
                                                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                            "    z.writestr('tqsettings.json', '{\"name\": \"other program\", \"version\": 3}')\n"
                                                            "    z.writestr('tone.wav', 'not a sound')\n"),
                                             foreignZip()});
        QVERIFY(py.waitForFinished(tvtest::scaled(30000)));
        QCOMPARE(py.exitCode(), 0);
        qputenv("SDL_DISKAUDIOFILE", deviceOutput().toUtf8());
    }

    void cleanupTestCase() {
        m_fx.stopProgram();
        m_fx.keepWorkIfFailed();
    }

    void exportCarriesTheChosenSound() {
        const QRect clock = start(QStringLiteral("a"), "dummy");
        QVERIFY2(!clock.isEmpty(), "the first program did not start");
        QRect settings = openSettings(clock);
        QCOMPARE(settings.size(), QSize(600, 480));
        QVERIFY(showPrompt1Page());
        QVERIFY(m_fx.tick(QStringLiteral("key:EnablePrompt1_SetWnd")));
        QVERIFY(m_fx.tick(QStringLiteral("key:PlayMusicDuration_SetWnd")));
        QVERIFY(m_fx.clickOn(QStringLiteral("Prompt1_MusicB")));
        answerPicker(QStringLiteral("Chose a Music File"), sound());
        shot(QStringLiteral("a-prompt1-chosen"), settings);
        QVERIFY(m_fx.clickOn(QStringLiteral("key:OK_SetWnd")));
        QTRY_COMPARE_WITH_TIMEOUT(prompt1Of(settingsFile()).value(QStringLiteral("MusicFile")).toString(), sound(), tvtest::scaled(5000));
        QVERIFY(prompt1Of(settingsFile()).value(QStringLiteral("PlayMusic")).toBool());

        settings = openSettings(clock);
        QCOMPARE(settings.size(), QSize(600, 480));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:ExportConfig_SetWnd")));
        answerPicker(QStringLiteral("Save File"), zip());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(zip()).size() > 0, tvtest::scaled(5000));
        QCOMPARE(runOut(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip()}), QStringLiteral("tqsettings.json\ntone.wav\n"));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip(), QStringLiteral("tone.wav")});
        QVERIFY(unzip.waitForFinished(tvtest::scaled(10000)));
        QCOMPARE(unzip.readAllStandardOutput(), squareWav());
        QVERIFY(m_fx.clickOn(QStringLiteral("key:Cancel_SetWnd")));
        quit();
        // from here on only the imported copy can sound
        QVERIFY(QDir().rename(m_fx.filePath(QStringLiteral("sounds")), m_fx.filePath(QStringLiteral("sounds-gone"))));
    }

    void importIntoAFreshFolderPlaysTheSound() {
        QVERIFY(!QFile::exists(m_fx.freshHome(QStringLiteral("b")).dataDir()));
        const QRect clock = start(QStringLiteral("b"), "disk");
        QVERIFY2(!clock.isEmpty(), "the second program did not start");
        // a fresh folder greets with the guide in the screen's middle: closed, so it covers
        // no button of the settings window
        const QRect guide = waitMapped(QStringLiteral("^Getting Started$"));
        QVERIFY2(!guide.isEmpty(), "the fresh program showed no guide");
        shot(QStringLiteral("b-fresh"), QRect(0, 0, 1920, 1080));
        QVERIFY(m_fx.clickOn(QStringLiteral("GuideCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Getting Started$")).has_value(), tvtest::scaled(5000));
        const QRect settings = openSettings(clock);
        QCOMPARE(settings.size(), QSize(600, 480));

        // another program's archive: refused with the damaged-archive notice, the settings
        // file as it was; the picker starts in the home folder (it has no Documents) with
        // nothing typed in its name box
        const QByteArray settingsBefore = fileBytes(settingsFile());
        QVERIFY(m_fx.clickOn(QStringLiteral("key:ImportConfig_SetWnd")));
        QVERIFY(!waitMapped(QStringLiteral("^Select Config File$")).isEmpty());
        QCOMPARE(m_fx.textOf(QStringLiteral("fileNameEdit")), QString());
        answerPicker(QStringLiteral("Select Config File"), foreignZip());
        const QRect notice = waitMapped(QStringLiteral("^Notice$"));
        QVERIFY2(!notice.isEmpty(), "another program's archive was not refused");
        shot(QStringLiteral("b-other-program-refused"), notice);
        QVERIFY(m_fx.clickOn(QStringLiteral("MessageBox/OkButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Notice$")).has_value(), tvtest::scaled(5000));
        QCOMPARE(fileBytes(settingsFile()), settingsBefore);
        QVERIFY(!mappedWindow(QStringLiteral("^Select Music Folder$")).has_value());

        QVERIFY(m_fx.clickOn(QStringLiteral("key:ImportConfig_SetWnd")));
        answerPicker(QStringLiteral("Select Config File"), zip());
        // with the closing slash: the bare name would open the completer's list, and Return
        // on that list picks the folder above
        answerPicker(QStringLiteral("Select Music Folder"), musicFolder() + QLatin1Char('/'));

        // the sound is copied into the chosen folder and the setting points there
        const QString copy = musicFolder() + QStringLiteral("/tone.wav");
        QTRY_COMPARE_WITH_TIMEOUT(prompt1Of(settingsFile()).value(QStringLiteral("MusicFile")).toString(), copy, tvtest::scaled(5000));
        QCOMPARE(fileBytes(copy), squareWav());
        QVERIFY(prompt1Of(settingsFile()).value(QStringLiteral("Enabled")).toBool());

        // the window shows the imported settings; Preview plays the copy
        shot(QStringLiteral("b-after-import"), settings);
        QVERIFY(showPrompt1Page());
        shot(QStringLiteral("b-prompt1-imported"), settings);
        // the sound list open: its custom entry in full
        const auto popup = [this] { return m_fx.ask(QStringLiteral("popup"), QStringLiteral("popup:")); };
        QVERIFY(m_fx.clickOn(QStringLiteral("Prompt1_MusicF")));
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return popup() != QLatin1String("none"); }, tvtest::scaled(20000)), QStringLiteral("sound-list-opens")));
        shot(QStringLiteral("b-sound-list"), settings.adjusted(0, 0, 300, 0));
        keys(QStringLiteral("Escape"));
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return popup() == QLatin1String("none"); }, tvtest::scaled(20000)), QStringLiteral("sound-list-closes")));
        QCOMPARE(squareSamples(deviceOutput()), 0);
        QVERIFY(m_fx.clickOn(QStringLiteral("Prompt1_MusicT")));
        // the square wave at full volume after the 500 ms fade-in: far more than a tenth
        // of a second of its exact values
        QTRY_VERIFY_WITH_TIMEOUT(squareSamples(deviceOutput()) > 8000, tvtest::scaled(10000));
        QVERIFY(!mappedWindow(QStringLiteral("^Notice$")).has_value());  // no "not found" box
        const QString log = QString::fromUtf8(fileBytes(m_fx.home().dataDir() + QStringLiteral("/logs/log.txt")));
        // of the imports only the refusal is logged
        QVERIFY2(!log.contains(QStringLiteral("无法加载音频文件")) && !log.contains(QStringLiteral("[PlayAsync")) &&
                     log.count(QStringLiteral("ImPort")) == 1 &&
                     log.contains(QStringLiteral("[SetWnd.ImPort] 配置文件损坏或非标准ZIP格式: settings: none of the program's settings")),
                 qPrintable(log));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:OK_SetWnd")));
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^Tarnvel Settings$")).has_value(), tvtest::scaled(5000));
        quit();
    }
};

QTEST_MAIN(TestSettingsArchiveE2e)
#include "test_settings_archive_e2e.moc"
