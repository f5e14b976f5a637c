// The settings window's Export, Import and Reset, with recording pickers and message
// boxes: the archive's entries and bytes, a round trip between two data folders, crafted
// archives that must change nothing, and the reset's answers; and where the window's own
// file pickers start.

#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "settings/TQJsonContext.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/SettingsArchive.h"
#include "../settings/out_of_range.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <zip.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "../../tools/TimeScale.h"

// A crafted archive: each entry a name and its bytes; link entries get a link's mode,
// others the Unix mode given (none when 0).
struct Entry {
    QByteArray name;
    QByteArray bytes;
    bool link = false;
    unsigned mode = 0;
};
Q_DECLARE_METATYPE(Entry)

namespace {

// Answers the pickers from its queues; records the boxes, the restart and the end.
class FakeServices final {
public:
    QStringList saveAnswers, openAnswers, folderAnswers;
    QList<MessageBoxResult> askAnswers;
    QStringList asked, notified, urls;
    QList<QStringList> started;
    QList<int> ended;
    QString docs;

    QString documentsFolder() { return docs; }
    QString pickSaveFile(QWidget*, const QString&, const QString&, const QString&) {
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    QString pickOpenFile(QWidget*, const QString&, const QString& type, const QString& pattern, const QString&) {
        if (type != QStringLiteral("ConfigFile") || pattern != QStringLiteral("*.zip")) return QString();
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    int folderAsks = 0;
    QString pickFolder(QWidget*, const QString&, const QString&) {
        ++folderAsks;
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
    MessageBoxResult ask(QWidget*, const QString& text, MessageBoxButtonSet) {
        asked << text;
        return askAnswers.isEmpty() ? MessageBoxResult() : askAnswers.takeFirst();
    }
    void notify(const QString& text) { notified << text; }
    bool openUrl(const QUrl& url) {
        urls << url.toString();
        return true;
    }
    bool startDetached(const QString& program, const QStringList& args) {
        started << (QStringList{program} + args);
        return true;
    }
    void endProcess(int code) { ended << code; }
};

// Puts the fake's recorders into the settings window's services.
void install(const std::shared_ptr<FakeServices>& f) {
    tv::SetWndServices& s = tv::setWndServices();
    s.documentsFolder = [f] { return f->documentsFolder(); };
    s.pickSaveFile = [f](QWidget* p, const QString& t, const QString& n, const QString& st) { return f->pickSaveFile(p, t, n, st); };
    s.pickOpenFile = [f](QWidget* p, const QString& t, const QString& ty, const QString& pa, const QString& st) {
        return f->pickOpenFile(p, t, ty, pa, st);
    };
    s.pickFolder = [f](QWidget* p, const QString& t, const QString& st) { return f->pickFolder(p, t, st); };
    s.messageBox = [f](QWidget* p, const QString& text, MessageBoxButtonSet b) { return f->ask(p, text, b); };
    s.notify = [f](const QString& text) { f->notify(text); };
    s.openUrl = [f](const QUrl& url) { return f->openUrl(url); };
    s.startProgram = [f](const QString& program, const QStringList& args) { return f->startDetached(program, args); };
    s.endProcess = [f](int code) { f->endProcess(code); };
}

QByteArray sha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(tvtest::scaled(20000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// libzip writes each name once; a repeated name is written under a stand-in of the same
// length ("#" first) and patched back in the finished file.
bool makeZip(const QString& path, const QList<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    QSet<QByteArray> seen;
    QList<QPair<QByteArray, QByteArray>> patches;
    for (Entry e : entries) {
        if (seen.contains(e.name)) {
            QByteArray standIn = e.name;
            standIn[0] = '#';
            patches << qMakePair(standIn, e.name);
            e.name = standIn;
        }
        seen.insert(e.name);
        // libzip skips an empty buffer without freeing it: an empty entry gets no buffer at all.
        char* copy = nullptr;
        if (!e.bytes.isEmpty()) {
            copy = static_cast<char*>(malloc(size_t(e.bytes.size())));
            memcpy(copy, e.bytes.constData(), size_t(e.bytes.size()));
        }
        zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(e.bytes.size()), 1);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        if (i < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        if (e.link) zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
        if (e.mode) zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    if (zip_close(za) != 0) return false;
    if (patches.isEmpty()) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = f.readAll();
    for (const auto& [from, to] : patches) bytes.replace(from, to);
    f.seek(0);
    return f.write(bytes) == bytes.size();
}

// What Qt's picker that `open` opens shows first: its title, its folder and the text of its
// name box; the picker is then closed unanswered.
struct PickerStart {
    QString title, folder, name;
};
PickerStart firstLookAtPicker(const std::function<void()>& open) {
    PickerStart seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&seen] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<QFileDialog*>(top);
            if (!picker || !picker->isVisible()) continue;
            const auto* nameBox = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            seen = {picker->windowTitle(), picker->directory().absolutePath(), nameBox ? nameBox->text() : QStringLiteral("(no name box)")};
            picker->reject();
        }
    });
    poll.start();
    open();
    return seen;
}

}  // namespace

class TestSettingsArchive : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeServices> m_services;
    tv::SetWndServices m_saved;
    QTemporaryDir m_stampDir;  // holds the file every "evil" search compares with

    Config& cfg() { return AppConfigManager::RunConfig(); }
    QString dataFolder() const { return m_dir->filePath(QStringLiteral("home/Tarnvel")); }
    QString settingsFile() const { return dataFolder() + QStringLiteral("/tqsettings.json"); }
    // Points the program at another data folder (a second machine).
    void useHome(const QString& name) {
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(name).toUtf8());
        AppConfigManager::resetForTests();
        AppConfigManager::CommitConfig();
    }
    QString logText() {
        Log::CloseAndFlush();
        QFile f(m_dir->filePath(QStringLiteral("logs/logs/log.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        // File times of this file system may count whole seconds: the stamp is dated back
        // so that whatever the tests write is newer.
        const QString stamp = m_stampDir.filePath(QStringLiteral("stamp"));
        writeFile(stamp, "");
        QFile stampFile(stamp);
        QVERIFY(stampFile.open(QIODevice::ReadWrite));
        QVERIFY(stampFile.setFileTime(QDateTime::currentDateTime().addMSecs(-1100), QFileDevice::FileModificationTime));
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("TMPDIR", m_dir->filePath(QStringLiteral("tmp")).toUtf8());
        QDir().mkpath(m_dir->filePath(QStringLiteral("tmp")));
        Log::Configure(m_dir->filePath(QStringLiteral("logs")));
        useHome(QStringLiteral("home"));
        m_services = std::make_shared<FakeServices>();
        m_services->docs = m_dir->path();
        m_saved = tv::setWndServices();
        install(m_services);
    }
    void cleanup() {
        tv::setWndServices() = m_saved;
        Log::CloseAndFlush();
    }

    void exportEntries() {
        const QString a = m_dir->filePath(QStringLiteral("sounds/a.mp3"));
        const QString b = m_dir->filePath(QStringLiteral("other/b.wav"));
        writeFile(a, "AAAA");
        writeFile(b, "BBBBBB");
        writeFile(m_dir->filePath(QStringLiteral("id_rsa")), "secret");
        const QString zipPath = m_dir->filePath(QStringLiteral("out/Tarnvel_cfg.zip"));
        QDir().mkpath(QFileInfo(zipPath).path());

        // Built-in sounds only: the settings file alone.
        cfg().Prompt1()->setMusicFile(QStringLiteral("jingle1.mp3"));
        cfg().Prompt2()->setMusicFile(QString());
        cfg().setEndMusicMusicFile(m_dir->filePath(QStringLiteral("id_rsa")));  // not a sound: never packed
        m_services->saveAnswers << zipPath;
        SetWnd::Instance()->ExPort();
        QCOMPARE(run("unzip", {"-Z1", zipPath}).split('\n', Qt::SkipEmptyParts), QStringList{"tqsettings.json"});

        // Settings first (committed before packing), then prompt 1, then the time-up sound.
        cfg().Prompt1()->setMusicFile(a);
        cfg().Prompt2()->setMusicFile(a);  // the same file twice: one entry
        cfg().setEndMusicMusicFile(b);
        m_services->saveAnswers << zipPath;
        SetWnd::Instance()->ExPort();
        QCOMPARE(run("unzip", {"-Z1", zipPath}).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"tqsettings.json", "a.mp3", "b.wav"}));
        QCOMPARE(run("unzip", {"-p", zipPath, "a.mp3"}), QStringLiteral("AAAA"));
        QCOMPARE(run("unzip", {"-p", zipPath, "b.wav"}), QStringLiteral("BBBBBB"));
        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(run("unzip", {"-p", zipPath, "tqsettings.json"}).toUtf8(), settings.readAll());
        QVERIFY(run("unzip", {"-v", zipPath}).contains(QStringLiteral("Defl")));

        // Two different files of one name: the first, and a warning.
        const QString a2 = m_dir->filePath(QStringLiteral("more/a.mp3"));
        writeFile(a2, "second");
        cfg().Prompt2()->setMusicFile(a2);
        QCOMPARE(tv::archive::soundFilesToPack(cfg()), (QStringList{a, b}));
        QVERIFY(logText().contains(QStringLiteral("a second sound named a.mp3")));

        // A failed export tells the user.
        m_services->saveAnswers << m_dir->filePath(QStringLiteral("missing/dir/x.zip"));
        SetWnd::Instance()->ExPort();
        QCOMPARE(m_services->asked, QStringList{Localizer::Instance()["DiskAccessError_SetWndStr"]});
        // Cancelled: nothing.
        SetWnd::Instance()->ExPort();
        QCOMPARE(m_services->asked.size(), 1);
    }

    void roundTrip() {
        const QString a = m_dir->filePath(QStringLiteral("sounds/a.mp3"));
        const QString b = m_dir->filePath(QStringLiteral("sounds/b.wav"));
        writeFile(a, "AAAA");
        writeFile(b, "BBBB");
        cfg().setTiming_Duration(1234);
        cfg().Prompt1()->setMusicFile(a);
        cfg().Prompt2()->setMusicFile(QStringLiteral("jingle2.mp3"));
        cfg().setEndMusicMusicFile(b);
        const QString zipPath = m_dir->filePath(QStringLiteral("Tarnvel_cfg.zip"));
        m_services->saveAnswers << zipPath;
        SetWnd::Instance()->ExPort();

        // The other machine: a fresh data folder; a link already sits where a.mp3 goes.
        useHome(QStringLiteral("home2"));
        QCOMPARE(cfg().Timing_Duration() == 1234, false);
        const QString music = m_dir->filePath(QStringLiteral("music"));
        const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "keep me");
        QDir().mkpath(music);
        QVERIFY(QFile::link(victim, music + QStringLiteral("/a.mp3")));
        m_services->openAnswers << zipPath;
        m_services->folderAnswers << music;
        SetWnd::Instance()->ImPort();
        QCOMPARE(cfg().Timing_Duration(), 1234);
        QCOMPARE(cfg().Prompt1()->MusicFile(), music + QStringLiteral("/a.mp3"));
        QCOMPARE(cfg().Prompt2()->MusicFile(), QStringLiteral("jingle2.mp3"));  // built-in: as it was
        QCOMPARE(cfg().EndMusicMusicFile(), music + QStringLiteral("/b.wav"));
        QVERIFY(!QFileInfo(music + QStringLiteral("/a.mp3")).isSymLink());
        QCOMPARE(sha256(music + QStringLiteral("/a.mp3")), sha256(a));
        QCOMPARE(sha256(victim), QCryptographicHash::hash("keep me", QCryptographicHash::Sha256));
        // Saved, and each import has its own private folder.
        AppConfigManager::resetForTests();
        QCOMPARE(cfg().EndMusicMusicFile(), music + QStringLiteral("/b.wav"));
        const QStringList imports = QDir(m_dir->filePath(QStringLiteral("tmp"))).entryList({"Tarnvel_Import_*"}, QDir::Dirs);
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.first().size(), int(strlen("Tarnvel_Import_")) + 36);
        QCOMPARE(QFileInfo(m_dir->filePath("tmp/" + imports.first())).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(QDir(m_dir->filePath("tmp/" + imports.first())).isEmpty());  // the folder stays, its files go

        // A cancelled folder picker keeps the adopted settings with the archive's paths.
        useHome(QStringLiteral("home3"));
        m_services->openAnswers << zipPath;
        SetWnd::Instance()->ImPort();
        QCOMPARE(cfg().Timing_Duration(), 1234);
        QCOMPARE(cfg().Prompt1()->MusicFile(), a);
        for (const QString& folder : QDir(m_dir->filePath(QStringLiteral("tmp"))).entryList({"Tarnvel_Import_*"}, QDir::Dirs))
            QVERIFY2(QDir(m_dir->filePath("tmp/" + folder)).isEmpty(), qPrintable(folder));
        QVERIFY(m_services->notified.isEmpty());
    }

    // What this program wrote imports on another machine: an export, an older export that
    // names one sound twice, and the settings file of an older version (some of today's
    // keys and one since retired).
    void ownArchivesImport_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("export") << "export";
        QTest::newRow("older export, a sound twice") << "twice";
        QTest::newRow("older settings file") << "older";
    }
    void ownArchivesImport() {
        QFETCH(QString, kind);
        const QString a = m_dir->filePath(QStringLiteral("sounds/a.mp3"));
        writeFile(a, "AAAA");
        cfg().setTiming_Duration(1234);
        cfg().Prompt1()->setMusicFile(a);
        cfg().Prompt2()->setMusicFile(a);
        AppConfigManager::CommitConfig();
        const QString zipPath = m_dir->filePath(QStringLiteral("own.zip"));
        if (kind == QLatin1String("export")) {
            m_services->saveAnswers << zipPath;
            SetWnd::Instance()->ExPort();
            QCOMPARE(run("unzip", {"-Z1", zipPath}).split('\n', Qt::SkipEmptyParts), (QStringList{"tqsettings.json", "a.mp3"}));
        } else if (kind == QLatin1String("twice")) {
            QFile settings(settingsFile());
            QVERIFY(settings.open(QIODevice::ReadOnly));
            QVERIFY(makeZip(zipPath, {{"tqsettings.json", settings.readAll()}, {"a.mp3", "AAAA"}, {"a.mp3", "AAAA"}}));
            QCOMPARE(run("unzip", {"-Z1", zipPath}).split('\n', Qt::SkipEmptyParts), (QStringList{"tqsettings.json", "a.mp3", "a.mp3"}));
        } else {
            const QByteArray older = "{\"Timing_Duration\": 1234, \"Prompt1\": {\"MusicFile\": \"" + a.toUtf8() +
                                     "\"}, \"RetiredSetting\": true}";
            QVERIFY(makeZip(zipPath, {{"tqsettings.json", older}, {"a.mp3", "AAAA"}}));
        }

        useHome(QStringLiteral("home2"));  // the other machine
        QVERIFY(cfg().Timing_Duration() != 1234);
        const QString music = m_dir->filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        m_services->openAnswers << zipPath;
        m_services->folderAnswers << music;
        SetWnd::Instance()->ImPort();
        QVERIFY(m_services->notified.isEmpty());
        QCOMPARE(cfg().Timing_Duration(), 1234);
        QCOMPARE(cfg().Prompt1()->MusicFile(), music + QStringLiteral("/a.mp3"));
        QCOMPARE(sha256(music + QStringLiteral("/a.mp3")), QCryptographicHash::hash("AAAA", QCryptographicHash::Sha256));
        AppConfigManager::resetForTests();  // saved
        QCOMPARE(cfg().Timing_Duration(), 1234);
        QVERIFY(!logText().contains(QStringLiteral("ImPort")));
    }

    // The music folder is asked for only when the archive brings sounds to put there.
    void importAsksForAMusicFolderOnlyWithSounds() {
        const QString settingsOnly = m_dir->filePath(QStringLiteral("settings-only.zip"));
        QVERIFY(makeZip(settingsOnly, {{"tqsettings.json", "{\"Timing_Duration\": 1234, \"Prompt1\": {\"MusicFile\": \"/elsewhere/a.mp3\"}}"}}));
        m_services->openAnswers << settingsOnly;
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("music"))));
        m_services->folderAnswers << m_dir->filePath(QStringLiteral("music"));
        SetWnd::Instance()->ImPort();
        QCOMPARE(cfg().Timing_Duration(), 1234);
        QCOMPARE(m_services->folderAsks, 0);
        QCOMPARE(cfg().Prompt1()->MusicFile(), QStringLiteral("/elsewhere/a.mp3"));

        const QString withSound = m_dir->filePath(QStringLiteral("with-sound.zip"));
        QVERIFY(makeZip(withSound, {{"tqsettings.json", "{\"Timing_Duration\": 1500}"}, {"c.mp3", "CCCC"}}));
        m_services->openAnswers << withSound;
        SetWnd::Instance()->ImPort();
        QCOMPARE(cfg().Timing_Duration(), 1500);
        QCOMPARE(m_services->folderAsks, 1);
        QCOMPARE(sha256(m_dir->filePath(QStringLiteral("music/c.mp3"))), QCryptographicHash::hash("CCCC", QCryptographicHash::Sha256));
    }

    void craftedArchives_data() {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QByteArray>("asFile");  // no entries: a file of these bytes (maybe none)
        QTest::newRow("parent folder") << QList<Entry>{{"../evil.mp3", "x"}} << QByteArray();
        QTest::newRow("absolute") << QList<Entry>{{"/evil.mp3", "x"}} << QByteArray();
        QTest::newRow("link") << QList<Entry>{{"evil.mp3", "/etc/passwd", true}} << QByteArray();
        QTest::newRow("sub-folder") << QList<Entry>{{"dir/x.mp3", "x"}} << QByteArray();
        QTest::newRow("backslash") << QList<Entry>{{"..\\evil.mp3", "x"}} << QByteArray();
        QTest::newRow("other type") << QList<Entry>{{"evil.sh", "x"}} << QByteArray();
        QTest::newRow("broken settings") << QList<Entry>{{"tqsettings.json", "{\"Timing_Duration\": "}} << QByteArray();
        QTest::newRow("null settings") << QList<Entry>{{"tqsettings.json", "null"}} << QByteArray();
        QTest::newRow("two different of one name")
            << QList<Entry>{{"evil.mp3", "one"}, {"evil.mp3", "two"}} << QByteArray();
        QList<Entry> many;
        for (int i = 0; i < 10000; ++i) many << Entry{"evil" + QByteArray::number(i) + ".mp3", ""};
        QTest::newRow("10,000 entries") << many << QByteArray();
        QTest::newRow("renamed text file") << QList<Entry>{} << QByteArray("just some text\n");
        QTest::newRow("device") << QList<Entry>{{"evil.mp3", "x", false, S_IFCHR | 0644}} << QByteArray();
        QTest::newRow("folder") << QList<Entry>{{"evil.mp3", "x", false, S_IFDIR | 0755}} << QByteArray();
        // The settings file's own bound (a few KB of archive, far more unpacked).
        QTest::newRow("settings over 8 MiB")
            << QList<Entry>{{"tqsettings.json", "{\"Timing_Duration\": 5" + QByteArray(8 * 1024 * 1024, ' ') + "}"}} << QByteArray();
        // Without our settings file, or with another program's under its name, an import
        // would put the defaults in place of every setting.
        QTest::newRow("empty file") << QList<Entry>{} << QByteArray();
        QTest::newRow("empty archive") << QList<Entry>{} << QByteArray("PK\x05\x06" + QByteArray(18, '\0'));
        QTest::newRow("sounds only") << QList<Entry>{{"c.mp3", "CCCC"}} << QByteArray();
        QTest::newRow("another program's settings")
            << QList<Entry>{{"tqsettings.json", "{\"name\": \"other program\", \"version\": 3}"}, {"c.mp3", "CCCC"}} << QByteArray();
        QTest::newRow("empty settings object") << QList<Entry>{{"tqsettings.json", "{}"}} << QByteArray();
        QTest::newRow("our key only deeper down")
            << QList<Entry>{{"tqsettings.json", "{\"config\": {\"Timing_Duration\": 5}}"}, {"c.mp3", "CCCC"}} << QByteArray();
    }
    // Each is refused with the damaged-archive notice before anything changes: the running
    // settings, the settings file and the user's sounds are as before.
    void craftedArchives() {
        QFETCH(QList<Entry>, entries);
        QFETCH(QByteArray, asFile);
        const QString zipPath = m_dir->filePath(QStringLiteral("evil.zip"));
        if (entries.isEmpty())
            writeFile(zipPath, asFile);
        else
            QVERIFY(makeZip(zipPath, entries));
        const QString music = m_dir->filePath(QStringLiteral("music"));
        const QString mine = music + QStringLiteral("/c.mp3");
        writeFile(mine, "mine");
        cfg().setTiming_Duration(777);
        cfg().setNetPort(50123);
        cfg().Prompt1()->setMusicFile(mine);
        AppConfigManager::CommitConfig();
        const QByteArray before = sha256(settingsFile());
        const QString running = TQJsonContext::Default().Serialize(cfg());
        m_services->openAnswers << zipPath;
        m_services->folderAnswers << music;
        SetWnd::Instance()->ImPort();
        QCOMPARE(m_services->notified, QStringList{Localizer::Instance()["ImportFailedInvalidZip_SetWnd"]});
        QCOMPARE(sha256(settingsFile()), before);
        QCOMPARE(TQJsonContext::Default().Serialize(cfg()), running);
        QCOMPARE(cfg().Timing_Duration(), 777);
        QCOMPARE(m_services->folderAnswers.size(), 1);  // never asked for a folder
        QCOMPARE(QDir(music).entryList(QDir::Files), QStringList{"c.mp3"});
        QCOMPARE(sha256(mine), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("tmp"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QCOMPARE(logText().count(QStringLiteral("[SetWnd.ImPort] 配置文件损坏或非标准ZIP格式: ")), 1);
    }

    // An archive's values outside their rules are adopted as each key's rule says, one
    // Warning each; Cancel afterwards brings back the settings from before the import.
    void outOfRangeImportAndCancel() {
        cfg().setTiming_Duration(777);
        cfg().setBlinkHideMS(650);
        cfg().WndRect()->setHeight(90);
        AppConfigManager::setBakConfig(AppConfigManager::DeepClone(cfg()));  // as the window's opening does
        const QString zipPath = m_dir->filePath(QStringLiteral("out-of-range.zip"));
        QVERIFY(makeZip(zipPath, {{"tqsettings.json", tvtest::kOutOfRangeSettings}}));
        m_services->openAnswers << zipPath;
        SetWnd::Instance()->ImPort();
        tvtest::checkOutOfRangeAdopted(cfg());
        const QString log = logText();
        for (const QString& key : tvtest::kOutOfRangeKeys)
            QCOMPARE(tvtest::replacedWarnings(log, key), key == QLatin1String("Timing_Duration") ? 2 : 1);

        SetWnd::Instance()->OnCancelClick();
        QCOMPARE(cfg().Timing_Duration(), 777);
        QCOMPARE(cfg().BlinkHideMS(), 650);
        QCOMPARE(cfg().WndRect()->Height(), 90);
        QCOMPARE(cfg().Timing_Files()->count(), 0);
        AppConfigManager::resetForTests();  // and so does the file
        QCOMPARE(cfg().Timing_Duration(), 777);
    }

    void identicalDuplicatesAndBombs() {
        // Older exports wrote one file twice: readable.
        const QString twice = m_dir->filePath(QStringLiteral("twice.zip"));
        QVERIFY(makeZip(twice, {{"tqsettings.json", "{\"Timing_Duration\": 600}"}, {"a.mp3", "same"}, {"a.mp3", "same"}}));
        const auto unpacked = tv::archive::unpackArchive(twice, m_dir->filePath(QStringLiteral("tmp")));
        QCOMPARE(unpacked.soundFiles.size(), 1);
        // A deflate bomb stops at the bytes actually read, and leaves nothing behind.
        const QString bomb = m_dir->filePath(QStringLiteral("bomb.zip"));
        QVERIFY(makeZip(bomb, {{"evilbomb.mp3", QByteArray(8 * 1024 * 1024, '\0')}}));
        QVERIFY(QFileInfo(bomb).size() < 100 * 1024);
        tv::archive::Limits small;
        small.maxUnpackedBytes = 1024 * 1024;
        const QString tmp2 = m_dir->filePath(QStringLiteral("tmp2"));
        QDir().mkpath(tmp2);
        QVERIFY_THROWS_EXCEPTION(tv::archive::InvalidArchive, tv::archive::unpackArchive(bomb, tmp2, small));
        QVERIFY(QDir(tmp2).isEmpty());
    }

    void modesWithoutFileTypeAreRegularFiles() {
        // Python's zipfile stores only permission bits (0600 << 16, Unix): such an archive imports.
        const QString zipPath = m_dir->filePath(QStringLiteral("py.zip"));
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {"-c",
                  "import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('tqsettings.json', '{\"Timing_Duration\": 4321}')\n"
                  "    z.writestr('a.mp3', 'AAAA')\n",
                  zipPath});
        QVERIFY(py.waitForFinished(tvtest::scaled(30000)));
        QCOMPARE(py.exitCode(), 0);
        const QString music = m_dir->filePath(QStringLiteral("music"));
        QDir().mkpath(music);
        cfg().Prompt1()->setMusicFile(QStringLiteral("/elsewhere/a.mp3"));
        AppConfigManager::CommitConfig();
        m_services->openAnswers << zipPath;
        m_services->folderAnswers << music;
        SetWnd::Instance()->ImPort();
        QVERIFY(m_services->notified.isEmpty());
        QCOMPARE(cfg().Timing_Duration(), 4321);
        QCOMPARE(sha256(music + QStringLiteral("/a.mp3")), QCryptographicHash::hash("AAAA", QCryptographicHash::Sha256));
        // A plain permission mode from libzip too; a settings entry exactly at the bound is fine.
        const QString atBound = m_dir->filePath(QStringLiteral("bound.zip"));
        QByteArray settings = "{\"Timing_Duration\": 99}";
        settings += QByteArray(8 * 1024 * 1024 - settings.size(), ' ');
        QVERIFY(makeZip(atBound, {{"tqsettings.json", settings, false, 0644}}));
        QCOMPARE(tv::archive::unpackArchive(atBound, m_dir->filePath(QStringLiteral("tmp"))).settings->Timing_Duration(), 99);
    }

    void unpackingLeavesTheUiRunning() {
        // The work runs on another thread while the window is disabled with a busy cursor;
        // the UI thread's timers fire meanwhile, and all is as before afterwards.
        QWidget window;
        window.show();
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
        bool sawBusy = false;
        QThread* workThread = nullptr;
        QTimer::singleShot(0, [&] {
            sawBusy = !window.isEnabled() && window.cursor().shape() == Qt::BusyCursor;
            std::lock_guard lock(m);
            released = true;
            cv.notify_all();
        });
        tv::runWhileBusy(&window, [&] {
            workThread = QThread::currentThread();
            std::unique_lock lock(m);
            cv.wait_for(lock, tvtest::scaled(std::chrono::milliseconds(60000)), [&] { return released; });
        });
        QVERIFY(released);  // the timer fired while the work waited
        QVERIFY(sawBusy);
        QVERIFY(workThread && workThread != QThread::currentThread());
        QVERIFY(window.isEnabled());
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        // What the work throws reaches the caller, and the window is usable again.
        QVERIFY_THROWS_EXCEPTION(tv::archive::InvalidArchive,
                                 tv::runWhileBusy(&window, [] { throw tv::archive::InvalidArchive("bad"); }));
        QVERIFY(window.isEnabled());
    }

    void nothingEvilAnywhere() {
        // After all the crafted archives of this run: no "evil" file was written anywhere
        // on this file system since the test began.
        QProcess find;
        find.start(QStringLiteral("find"), {"/", "-xdev", "-newer", m_stampDir.filePath(QStringLiteral("stamp")),
                                            "-name", "evil*"});
        QVERIFY(find.waitForFinished(tvtest::scaled(60000)));
        QCOMPARE(QString::fromUtf8(find.readAllStandardOutput()), QString());
    }

    // The pickers of Add (the timing list), Import and Export start in the documents folder
    // when it exists, else in the home folder; the open pickers with an empty name box.
    void pickersStartInAFolderThatExists() {
        const QString home = m_dir->filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(home));
        const QByteArray savedHome = qgetenv("HOME");
        tv::setWndServices() = m_saved;  // the program's own pickers
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            install(m_services);
        });
        qputenv("HOME", home.toUtf8());
        SetWnd* w = SetWnd::Instance();
        for (const QString& start : {home, home + QStringLiteral("/Documents")}) {
            if (start != home) QVERIFY(QDir().mkpath(start));
            QCOMPARE(tv::pickerStartFolder(), start);
            const PickerStart add = firstLookAtPicker([w] { w->OnTiming_Files_Add(); });
            QCOMPARE(add.title, QStringLiteral("Chose a PPT/PDF File"));
            QCOMPARE(add.folder, start);
            QCOMPARE(add.name, QString());
            const PickerStart import = firstLookAtPicker([w] { w->ImPort(); });
            QCOMPARE(import.title, Localizer::Instance()["ConfigFile_SetWndStr"]);
            QCOMPARE(import.folder, start);
            QCOMPARE(import.name, QString());
            const PickerStart exportTo = firstLookAtPicker([w] { w->ExPort(); });
            QCOMPARE(exportTo.title, Localizer::Instance()["SaveFile_SetWndStr"]);
            QCOMPARE(exportTo.folder, start);
            QCOMPARE(exportTo.name, QStringLiteral("Tarnvel_cfg.zip"));
        }
    }

    void resetAnswers() {
        cfg().setTiming_Duration(555);
        AppConfigManager::CommitConfig();
        const QByteArray before = sha256(settingsFile());
        for (const MessageBoxResult& answer : {MessageBoxResult(QStringLiteral("Cancel")),
                                               MessageBoxResult(QStringLiteral("Close")), MessageBoxResult()}) {
            m_services->askAnswers << answer;
            SetWnd::Instance()->ResetConfig();
        }
        QCOMPARE(m_services->asked.size(), 3);
        QCOMPARE(m_services->asked.first(), Localizer::Instance()["ConfirmResetSettings_SetWndStr"]);
        QCOMPARE(sha256(settingsFile()), before);
        QVERIFY(!QFile::exists(dataFolder() + QStringLiteral("/resetflag")));
        QVERIFY(m_services->started.isEmpty() && m_services->ended.isEmpty());

        writeFile(dataFolder() + QStringLiteral("/resetflag"), "old");
        m_services->askAnswers << MessageBoxResult(QStringLiteral("OK"));
        SetWnd::Instance()->ResetConfig();
        QCOMPARE(cfg().Timing_Duration(), Config().Timing_Duration());
        QCOMPARE(QFileInfo(dataFolder() + QStringLiteral("/resetflag")).size(), 0);
        QCOMPARE(m_services->ended, QList<int>{0});
        QCOMPARE(m_services->started.size(), 1);
        const QStringList cmd = m_services->started.first();
        QCOMPARE(cmd.mid(0, 2), (QStringList{"/bin/sh", "-c"}));
        QCOMPARE(cmd.mid(3), (QStringList{"tarnvel-restart", QString::number(QCoreApplication::applicationPid()),
                                          QCoreApplication::applicationFilePath()}));
    }

    void restartCommandTakesAnyPath() {
        // The real helper command: it waits for the old process, then starts the program
        // once, whatever characters its path holds.
        m_services->askAnswers << MessageBoxResult(QStringLiteral("OK"));
        SetWnd::Instance()->ResetConfig();
        QStringList cmd = m_services->started.value(0);
        QCOMPARE(cmd.size(), 6);
        const QString folder = m_dir->filePath(QStringLiteral("a b'c; touch pwned"));
        const QString exe = folder + QStringLiteral("/Tarnvel");
        const QString marker = m_dir->filePath(QStringLiteral("started.txt"));
        writeFile(exe, ("#!/bin/sh\necho run >> '" + marker + "'\n").toUtf8());
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess old;  // stands for the program that is ending
        old.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted(tvtest::scaled(30000)));
        cmd[4] = QString::number(old.processId());
        cmd[5] = exe;
        QProcess helper;
        helper.setWorkingDirectory(m_dir->path());
        helper.start(cmd.first(), cmd.mid(1));
        QVERIFY(helper.waitForStarted(tvtest::scaled(30000)));
        QTest::qWait(tvtest::scaled(300));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(!QFile::exists(marker));  // still waiting for the old process
        old.kill();
        QVERIFY(old.waitForFinished(tvtest::scaled(30000)));  // reaped: kill -0 now fails
        QVERIFY(helper.waitForFinished(tvtest::scaled(3000)));
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("run\n"));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    void restartHelperHoldsNoStreamOfOurs() {
        // The program's own starter (this test's streams are ctest's pipes, as a launcher's
        // that reads our output): the helper gets none of them and a session of its own, so
        // the launcher sees the end of our output when we end, and the restarted program
        // never writes into a pipe nobody reads.
        const QString out = m_dir->filePath(QStringLiteral("streams.txt"));
        const QString script = QStringLiteral(
            "s=\"$(readlink /proc/$$/fd/0)\n$(readlink /proc/$$/fd/1)\n$(readlink /proc/$$/fd/2)\n"
            "$(cut -d' ' -f6 /proc/$$/stat)\"; printf '%s\\n' \"$s\" > \"$1.part\"; mv \"$1.part\" \"$1\"");
        QVERIFY(m_saved.startProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("probe"), out}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), tvtest::scaled(10000));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(0, 3), (QStringList{"/dev/null", "/dev/null", "/dev/null"}));
        QVERIFY(lines.value(3).toLongLong() != qint64(::getsid(0)));
    }
};

QTEST_MAIN(TestSettingsArchive)
#include "test_settings_archive.moc"
