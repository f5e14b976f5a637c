// The settings window's prompt and end sounds: the three lists, their selections both ways,
// Browse, the language switch, and Test through the real audio library (SDL's dummy and
// disk drivers, so no sound card is needed).

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/MessageBox.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "setwnd/SetWnd.h"
#include "timing/music/MusicPlayer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include "../../tools/TimeScale.h"

namespace {

// Copies the visible texts in list order, so a whole list can be compared at once or kept as a
// snapshot.
QStringList items(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
}

// Makes a short tone (a 440 Hz sine) in the given file.
bool makeTone(const QString& path, const char* seconds = "0.6") {
    // The file's extension decides the format that sox writes. A sox that cannot be started gives
    // a negative code, so the result is false then too and the calling test stops at its QVERIFY.
    return QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", path, "synth", seconds, "sine", "440"}) == 0;
}

// Enabled by the sound handlers (the row around it follows the play-music setting).
bool browseEnabled(QPushButton* b) { return b->isEnabledTo(b->parentWidget()); }

// Searches all top-level windows, since the box is opened by the settings window and no pointer to
// it is handed out. Only visible boxes count: a closed one may still exist for a while.
MessageBox* openMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageBox*>(w); box && box->isVisible()) return box;
    // Null means that no box is showing, which several tests use as the good outcome.
    return nullptr;
}

}  // namespace

// Drives one settings window and the one running configuration through all slots, in the order
// they are declared. Settings made by a slot stay for the next, so each sets the values it depends
// on or takes them over knowingly. Selections are checked on both sides, in the lists and in the
// configuration, and playback is started with TestMusic and watched through MusicPlayer.
class TestSetWndSounds : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Holds the sounds the tests create, apart from the configuration and logs in m_home; both
    // folders are removed with the test object.
    QTemporaryDir m_files;
    SetWnd* w = nullptr;
    Config* c = nullptr;

    // Gives an empty text when there is no log file, so a run that logged nothing counts as one
    // without errors.
    QString readLog() {
        QFile f(m_home.filePath(QStringLiteral("data/logs/log.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        // Must come before the configuration is first touched below, so that settings are looked
        // up in the temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        Log::Options quiet;
        quiet.console = false;
        Log::Configure(m_home.filePath(QStringLiteral("data")), quiet);
        AppConfigManager::resetForTests();
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        tv::music::setLibraryFolder(QStringLiteral(TARNVEL_BIN_DIR));
        c = &AppConfigManager::RunConfig();
        // One row for each kind of value: a built-in sound, none at all, and an own file. They are
        // set before the window is created, so the first list test sees what the window makes of
        // them at start. The gong file need not exist, since listing it does not open it.
        c->Prompt1()->setMusicFile(QStringLiteral("jingle2.mp3"));
        c->Prompt2()->setMusicFile(QString());
        c->setEndMusicMusicFile(QStringLiteral("/srv/sounds/gong.mp3"));
        w = SetWnd::Instance();
        QVERIFY(w);
        // Lets work queued while the window was created finish before the first slot looks at the
        // lists.
        QCoreApplication::processEvents();
    }

    void cleanup() {
        // Runs after every slot, also a failed one. Stopping with no fade and waiting for it means
        // that the next slot starts in silence; a message box left open would otherwise be found
        // by the next openMessageBox.
        MusicPlayer::StopAsync(0).waitForFinished();
        while (MessageBox* box = openMessageBox()) box->CloseWithResult(QStringLiteral("OK"));
    }

    void listsInReadingOrderWithOneCustomEntryLast() {
        // The order ignores case: "Electronic1" stands between "applause2" and "jingle1", where a
        // plain character comparison would put its capital E first.
        const QStringList sounds{"applause1", "applause2", "Electronic1", "Electronic2", "Electronic3", "Electronic4", "jingle1",
                                 "jingle2", "jingle3", "jingle4", "jingle5", "music1", "music2", "music3"};
        QStringList builtIn;
        for (const QString& s : sounds) builtIn << QStringLiteral("Built-in:") + s + QStringLiteral(".mp3");
        // Fourteen built-in sounds and one custom entry make 15 items, the count that later tests
        // rely on. With no file set, the custom entry is the bare label.
        QCOMPARE(items(w->Prompt1_MusicF), builtIn + QStringList{"Custom:"});
        QCOMPARE(items(w->Prompt2_MusicF), builtIn + QStringList{"Custom:"});
        QCOMPARE(items(w->End_MusicF), builtIn + QStringList{"Custom:/srv/sounds/gong.mp3"});
    }

    // A running value selects its entry; choosing an entry writes the value and sets Browse.
    void selections_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("browse");
        QTest::newRow("built-in") << "jingle2.mp3" << "Built-in:jingle2.mp3" << false;
        QTest::newRow("none") << "" << "Custom:" << true;
        QTest::newRow("custom path") << "/home/me/bell.wav" << "Custom:/home/me/bell.wav" << true;
        // A name that is not among the built-in sounds is treated as an own file, even without a
        // folder in front.
        QTest::newRow("unknown name") << "jingle9.mp3" << "Custom:jingle9.mp3" << true;
    }
    void selections() {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(bool, browse);
        // Remembered to show at the end that choosing in one row leaves the setting of another
        // alone.
        const QString before = c->Prompt2()->MusicFile();
        c->setEndMusicMusicFile(value);  // changed elsewhere (an import): shown by the next refresh
        w->updateComboList();
        // The refresh may finish later than the call, so the text is waited for; the checks after
        // it can then be immediate.
        QTRY_COMPARE_WITH_TIMEOUT(w->End_MusicF->currentText(), shown, tvtest::scaled(5000));
        QCOMPARE(browseEnabled(w->End_MusicB), browse);
        // The refresh must replace the custom entry, not add a second one: still 14 + 1.
        QCOMPARE(w->End_MusicF->count(), 15);
        QCOMPARE(c->EndMusicMusicFile(), value);  // showing writes nothing back

        // the user picks the bare custom entry, then a built-in one
        w->End_MusicF->setCurrentIndex(w->End_MusicF->count() - 1);
        // The custom entry is bare only when a built-in sound was set, and choosing it then stores
        // an empty name. For "/home/me/bell.wav" the entry carries the path, so choosing it stores
        // the same value again.
        QCOMPARE(c->EndMusicMusicFile(), value == "jingle2.mp3" ? QString() : value);
        QVERIFY(browseEnabled(w->End_MusicB));
        w->End_MusicF->setCurrentIndex(0);
        // The stored value is the plain file name; the "Built-in:" label belongs to the list only.
        QCOMPARE(c->EndMusicMusicFile(), QStringLiteral("applause1.mp3"));
        QVERIFY(!browseEnabled(w->End_MusicB));
        QCOMPARE(c->Prompt2()->MusicFile(), before);
    }

    void browseReplacesOnlyItsRowsCustomEntry() {
        // A known start, as the selections test leaves the end sound on a built-in one.
        c->Prompt1()->setMusicFile(QStringLiteral("jingle2.mp3"));
        c->Prompt2()->setMusicFile(QString());
        c->setEndMusicMusicFile(QStringLiteral("/srv/sounds/gong.mp3"));
        w->updateComboList();
        QTRY_COMPARE_WITH_TIMEOUT(w->End_MusicF->currentText(), QStringLiteral("Custom:/srv/sounds/gong.mp3"), tvtest::scaled(5000));
        // Snapshots of the two rows that Browse must not touch, taken after the refresh has
        // arrived.
        const QStringList p1 = items(w->Prompt1_MusicF), end = items(w->End_MusicF);
        const QString chosen = m_files.filePath(QStringLiteral("chime.wav"));
        QVERIFY(makeTone(chosen, "0.1"));

        QString title, filters;
        // ChoseMusicFile does not return until its picker is closed, so the answer is prepared
        // beforehand: the timer fires inside the picker's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Without a picker the title stays empty and the comparison below fails, instead of a
            // crash here.
            if (!picker) return;
            title = picker->windowTitle();
            filters = picker->nameFilters().join(';');
            picker->selectFile(chosen);
            // accept is not public in QFileDialog but is in QDialog. The call is virtual, so the
            // file dialog's own version still runs.
            static_cast<QDialog*>(picker)->accept();
        });
        // The button passed in tells which row the chosen file is for.
        w->ChoseMusicFile(w->Prompt2_MusicB);
        QCOMPARE(title, QStringLiteral("Chose a Music File"));
        QCOMPARE(filters, QStringLiteral("Music file (*.mp3 *.wav)"));
        QCOMPARE(c->Prompt2()->MusicFile(), chosen);
        // Entries 0 to 13 are the built-in sounds, so 14 is the custom one.
        QTRY_COMPARE_WITH_TIMEOUT(w->Prompt2_MusicF->currentIndex(), 14, tvtest::scaled(5000));
        QCOMPARE(w->Prompt2_MusicF->currentText(), QStringLiteral("Custom:") + chosen);
        QCOMPARE(w->Prompt2_MusicF->count(), 15);
        QCOMPARE(items(w->Prompt1_MusicF), p1);
        QCOMPARE(items(w->End_MusicF), end);
        QCOMPARE(c->Prompt1()->MusicFile(), QStringLiteral("jingle2.mp3"));

        // nothing picked: nothing changes
        QTimer::singleShot(0, this, [] {
            // Cancelling must leave both the setting and the earlier choice as they were.
            if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) picker->reject();
        });
        w->ChoseMusicFile(w->Prompt2_MusicB);
        QCOMPARE(c->Prompt2()->MusicFile(), chosen);
    }

    void languageSwitchKeepsTheSelections() {
        // Taken over from the Browse test, so an own path is carried through the switch; the end
        // sound is likewise expected to be still the gong file.
        const QString custom = c->Prompt2()->MusicFile();
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        // The labels are translated, including their full-width colon, while the file name behind
        // them stays. A selection looked up by its old text would be lost here.
        QTRY_COMPARE_WITH_TIMEOUT(w->Prompt1_MusicF->currentText(), QStringLiteral("内置：jingle2.mp3"), tvtest::scaled(5000));
        QCOMPARE(w->Prompt2_MusicF->currentText(), QStringLiteral("自定义：") + custom);
        QCOMPARE(w->End_MusicF->currentText(), QStringLiteral("自定义：/srv/sounds/gong.mp3"));
        QCOMPARE(w->Prompt1_MusicF->count(), 15);
        // Refilling a list can change its current entry for a moment; none of that may be written
        // to the settings.
        QCOMPARE(c->Prompt1()->MusicFile(), QStringLiteral("jingle2.mp3"));
        QCOMPARE(c->Prompt2()->MusicFile(), custom);
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        // The other slots compare English labels, so the language is restored and the refresh
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(w->Prompt1_MusicF->currentText(), QStringLiteral("Built-in:jingle2.mp3"), tvtest::scaled(5000));
    }

    // Test plays a built-in sound and an own file with an awkward name through the real
    // library until the sound ends by itself.
    void testPlaysUntilTheSoundEnds_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("built-in") << "jingle2.mp3";
        // Spaces, quotes, "#" and a non-ASCII letter are the characters that go wrong when a path
        // is quoted or turned into a URL on its way to the player.
        QTest::newRow("own file") << QString::fromUtf8("my \"sound\" #1 ö.mp3");
    }
    void testPlaysUntilTheSoundEnds() {
        QFETCH(QString, value);
        // Only the own file has to be made; the built-in sound is passed by its bare name and
        // found by the program.
        if (!value.startsWith(QLatin1String("jingle"))) {
            value = m_files.filePath(value);
            QVERIFY(makeTone(value));
        }
        c->Prompt1()->setMusicFile(value);
        // Zero sets no time limit, so the end seen below is the end of the sound itself.
        c->Prompt1()->setPlayMusicSecond(0);
        w->TestMusic(w->Prompt1_MusicT);
        // Playback starts in the background. Waiting for the start first matters: the check for
        // the end would otherwise pass before anything had played.
        QTRY_VERIFY_WITH_TIMEOUT(MusicPlayer::IsPlaying(), tvtest::scaled(3000));
        QTRY_VERIFY_WITH_TIMEOUT(!MusicPlayer::IsPlaying(), tvtest::scaled(5000));
        QVERIFY(!openMessageBox());
    }

    // A second Test, or a switch of the Behaviour tab's pages, fades the sound out over 600 ms.
    void secondTestOrTabSwitchFadesOut_data() {
        QTest::addColumn<bool>("bySwitch");
        QTest::newRow("second Test") << false;
        QTest::newRow("tab switch") << true;
    }
    void secondTestOrTabSwitchFadesOut() {
        QFETCH(bool, bySwitch);
        // The sound is longer than the 3 seconds allowed below, so a stop within that time must
        // come from the fade and not from the sound's natural end.
        c->setEndMusicMusicFile(QStringLiteral("music3.mp3"));  // 6.5 s
        c->setPlayEndMusicSeconds(0);
        w->TestMusic(w->End_MusicT);
        w->TestMusic(w->End_MusicT);  // while the first is still starting: it waits, then stops
        QTRY_VERIFY_WITH_TIMEOUT(MusicPlayer::IsPlaying(), tvtest::scaled(3000));
        if (!bySwitch) {
            QTRY_VERIFY_WITH_TIMEOUT(!MusicPlayer::IsPlaying(), 3000);  // the 600 ms fade: a promise, not scaled
            return;
        }
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("BehaviorTabs"));
        QElapsedTimer fade;
        fade.start();
        // The remainder wraps from the last page to the first, so the index really changes
        // whichever page is showing.
        tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
        // Still playing right after the switch: the sound fades and is not cut off.
        QVERIFY(MusicPlayer::IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!MusicPlayer::IsPlaying(), 3000);  // the fade, as above
        // The lower bound leaves 50 ms of tolerance under the 600 ms fade. A slow machine only
        // makes the measured time longer, so it cannot fail this check.
        QVERIFY2(fade.elapsed() >= 550, qPrintable(QString::number(fade.elapsed())));
    }

    // A file that is missing, a folder, or a name the file system cannot give back are told
    // to the user; nothing plays and nothing is logged as an error.
    void missingSoundIsTold_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << 0;
        QTest::newRow("folder") << 1;
        QTest::newRow("non-UTF-8 name") << 2;
    }
    void missingSoundIsTold() {
        QFETCH(int, kind);
        QString value = m_files.filePath(QStringLiteral("gone.mp3"));
        if (kind == 1) {
            // A folder with the extension of a sound: it exists and its name looks right, so only
            // a check for a real file catches it.
            value = m_files.filePath(QStringLiteral("folder.mp3"));
            QVERIFY(QDir().mkpath(value));
        } else if (kind == 2) {
            // The bytes 0xFF and 0xFE never occur in UTF-8. Decoding them into a QString loses
            // them, so the path no longer leads back to the file.
            const QByteArray raw = QFile::encodeName(m_files.path()) + "/bad\xff\xfe.mp3";
            // Created with the system call, because a QFile takes a QString and could not produce
            // this name.
            const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
            // The value as a setting would hold it: the file exists on disk, yet this text does
            // not find it.
            value = QFile::decodeName(raw);
        }
        c->Prompt2()->setMusicFile(value);
        w->TestMusic(w->Prompt2_MusicT);
        QTRY_VERIFY_WITH_TIMEOUT(openMessageBox(), tvtest::scaled(5000));
        QCOMPARE(openMessageBox()->MessageText()->text(), Localizer::Instance()["PathOrSourceNotFound_SetWndStr"]);
        QVERIFY(!MusicPlayer::IsPlaying());
        QVERIFY(!readLog().contains(QStringLiteral("[Error]")));
        // The flag file is checked besides the log, as a missing sound is the user's matter and
        // not a program error.
        QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("data/logs/ErrorFlag.txt"))));
        // Removed by its raw bytes, for the same reason that it was created by them.
        if (kind == 2) ::unlink(QFile::encodeName(m_files.path()).append("/bad\xff\xfe.mp3").constData());
    }

    // Through SDL's disk driver the played samples land in a file: they are not silence.
    void soundReachesTheDevice() {
        const QString raw = m_files.filePath(QStringLiteral("out.raw"));
        // The audio has to be closed first: SDL chooses its driver when audio is opened, so a
        // changed variable has no effect on a device already open.
        tv::music::resetForTesting();
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", raw.toUtf8());
        c->Prompt1()->setMusicFile(QStringLiteral("applause1.mp3"));
        w->TestMusic(w->Prompt1_MusicT);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(raw).size() > 4 * 44100, tvtest::scaled(5000));  // one second of 16-bit stereo
        // Stopping and then resetting ends the writing before the file is read below.
        MusicPlayer::StopAsync(0).waitForFinished();
        tv::music::resetForTesting();
        // Back to the silent driver, so that anything played afterwards does not write to the
        // file.
        qputenv("SDL_AUDIODRIVER", "dummy");

        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        int peak = 0;
        // Each sample is widened to int before abs, so even -32768 has a positive counterpart. The
        // halved size counts whole 16-bit samples and drops an odd last byte.
        for (qsizetype i = 0; i < bytes.size() / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        // Full scale is 32767, so 1000 is about 3 percent: far above silence, yet low enough not
        // to depend on how loud the sound is.
        QVERIFY2(peak > 1000, qPrintable(QString::number(peak)));
    }
};

QTEST_MAIN(TestSetWndSounds)
#include "test_setwnd_sounds.moc"
