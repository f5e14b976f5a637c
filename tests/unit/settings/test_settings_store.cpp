// The settings store and its files.

#include "settings_tests.h"

#include "settings/AppConfigManager.h"
#include "settings/TQJsonContext.h"
#include "base/Log.h"
#include "out_of_range.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// Each value outside its rule is clamped or replaced by its default, with one Warning
// naming the key; entries without a title are dropped, each with a Warning.
void TestSettingsStore::outOfRangeValuesFollowTheirRules() {
    const QString path = m_home->filePath(QStringLiteral("elsewhere/tqsettings.json"));
    writeAll(path, tvtest::kOutOfRangeSettings);
    Log::Configure(m_home->filePath(QStringLiteral("logs")));
    const auto c = AppConfigManager::LoadConfigFromFile(path);
    tvtest::checkOutOfRangeAdopted(*c);
    Log::CloseAndFlush();
    const QString log = QString::fromUtf8(readAll(m_home->filePath(QStringLiteral("logs/logs/log.txt"))));
    for (const QString& key : tvtest::kOutOfRangeKeys)
        QCOMPARE(tvtest::replacedWarnings(log, key), key == QLatin1String("Timing_Duration") ? 2 : 1);  // and the entry's
    // the entry's names the entry, whatever the order of its values
    QVERIFY(log.contains(QStringLiteral("Setting Timing_Duration of \"Talk.pptx\" out of range: -30, stored as 0")));
    QCOMPARE(log.count(QStringLiteral("has no title and was dropped")), 2);
    QCOMPARE(log.count(QStringLiteral("Setting FontSize out of range: 1e+09, stored as 2000")), 1);
    QCOMPARE(log.count(QStringLiteral("Setting WndForeColor out of range: \"not-a-colour\", stored as \"#FAFCFF\"")), 1);
    QCOMPARE(log.count(QStringLiteral("Setting WndBackColor out of range: null, stored as \"#1A365D\"")), 1);

    writeAll(path, R"({"Timing_Files": [{"Timing_Duration": 999999999, "FileTitle": "b\u202e.pdf"}, {"Timing_Duration": 60, "FileTitle": "c.pdf"}]})");
    Log::Configure(m_home->filePath(QStringLiteral("logs2")));
    const auto d = AppConfigManager::LoadConfigFromFile(path);
    QCOMPARE(d->Timing_Files()->at(0)->Timing_Duration(), 0);
    QCOMPARE(d->Timing_Files()->at(1)->Timing_Duration(), 60);
    Log::CloseAndFlush();
    const QString named = QString::fromUtf8(readAll(m_home->filePath(QStringLiteral("logs2/logs/log.txt"))));
    QVERIFY2(named.contains(QStringLiteral("[Warning]⚠️ Setting Timing_Duration of \"b\\u202e.pdf\" out of range: 999999999, stored as 0")),
             qPrintable(named));
    QCOMPARE(tvtest::replacedWarnings(named, QStringLiteral("Timing_Duration")), 1);
}

void TestSettingsStore::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_CONFIG_HOME", m_home->path().toUtf8());
    AppConfigManager::resetForTests();
}

void TestSettingsStore::cleanup() {
    AppConfigManager::resetForTests();
    m_home.reset();
}

QString TestSettingsStore::dataFile(const QString& name) const { return m_home->path() + "/Tarnvel/" + name; }

void TestSettingsStore::firstStartWritesDefaults() {
    QVERIFY(!QFileInfo::exists(m_home->path() + "/Tarnvel"));
    Config& run = AppConfigManager::RunConfig();
    QCOMPARE(AppConfigManager::ConfigFilePath(), dataFile("tqsettings.json"));

    const QByteArray file = readAll(dataFile("tqsettings.json"));
    QVERIFY(file.startsWith("{\n  \"Timing_Duration\": 480,"));  // no byte-order mark, indented
    QCOMPARE(configFileKeys(QString::fromUtf8(file)), configKeysInOrder());
    QVERIFY(file.contains(QByteArray("\"LanguageSel\": \"") + run.LanguageSel().toUtf8() + "\""));
    QVERIFY(!run.LanguageSel().isEmpty());
    QVERIFY(file.contains("\"PPTAppSel\": \"System-defined default\""));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "58717"));

    Config& bak = AppConfigManager::BakConfig();
    QVERIFY(&bak != &run);
    QCOMPARE(TQJsonContext::Default().Serialize(bak), TQJsonContext::Default().Serialize(run));
    QCOMPARE(&AppConfigManager::RunConfig(), &run);
    QVERIFY(QDir(m_home->path() + "/Tarnvel").entryList(QDir::Files).size() == 2);  // no temp files left
}

void TestSettingsStore::loadQuirks() {
    // The text null gives the defaults and leaves the file as it is.
    writeAll(dataFile("tqsettings.json"), "null");
    QCOMPARE(AppConfigManager::RunConfig().Timing_Duration(), 480);
    QCOMPARE(readAll(dataFile("tqsettings.json")), QByteArray("null"));

    // AddinState never survives a load, and a byte-order mark is honoured.
    writeAll(dataFile("other.json"), "\xEF\xBB\xBF{\"AddinState\": true, \"NetPort\": 6000}");
    const auto loaded = AppConfigManager::LoadConfigFromFile(dataFile("other.json"));
    QVERIFY(!loaded->AddinState());
    QCOMPARE(loaded->NetPort(), 6000);

    // A missing file at another path gives the defaults and writes nothing.
    const auto missing = AppConfigManager::LoadConfigFromFile(dataFile("import/tqsettings.json"));
    QCOMPARE(missing->NetPort(), 58717);
    QVERIFY(!QFileInfo::exists(dataFile("import/tqsettings.json")));
}

void TestSettingsStore::unreadableFileKeptAside() {
    writeAll(dataFile("tqsettings.json.bad"), "older");
    const QByteArray bad = R"({"NetPort": "58717", "Timing_Duration": 900})";
    writeAll(dataFile("tqsettings.json"), bad);
    Config& run = AppConfigManager::RunConfig();
    QCOMPARE(run.Timing_Duration(), 480);
    QCOMPARE(readAll(dataFile("tqsettings.json.bad")), bad);
    QVERIFY(!QFileInfo::exists(dataFile("tqsettings.json")));
    const auto problem = AppConfigManager::TakeLoadProblem();
    QVERIFY(problem && problem->keptAs == dataFile("tqsettings.json.bad") && !problem->reason.isEmpty());
    QVERIFY(AppConfigManager::CommitConfig());
    QCOMPARE(readAll(dataFile("tqsettings.json.bad")), bad);
    QVERIFY(TQJsonContext::Default().DeserializeConfig(readAll(dataFile("tqsettings.json"))));
}

// A settings file that is there but cannot be read is no damaged file: its content is
// unknown, so it is neither kept aside nor written over; this run uses the defaults and
// says so, and its saves are refused until the file is gone.
void TestSettingsStore::unreadFileLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("input/output error") << QStringLiteral("eio");     // opens, every read fails
    QTest::newRow("link loop") << QStringLiteral("loop");             // cannot even be looked at
    QTest::newRow("no permission") << QStringLiteral("noaccess");     // cannot be opened
}

void TestSettingsStore::unreadFileLeftAlone() {
    QFETCH(QString, kind);
    const QString path = dataFile("tqsettings.json");
    const QByteArray stored = R"({"NetPort": 6400, "Timing_Duration": 900})";
    writeAll(dataFile("tqsettings.json.bad"), "older");
    writeAll(dataFile("NetPort.cfg"), "\xEF\xBB\xBF" "6400");
    if (kind == QLatin1String("eio")) {
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
    } else if (kind == QLatin1String("loop")) {
        QVERIFY(QFile::link(path, path));
    } else {
        if (::geteuid() == 0) QSKIP("the superuser reads any file");
        writeAll(path, stored);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    // what lies at the path, as the test sees it
    const auto atPath = [&path] {
        const QFileInfo info(path);
        return info.isSymLink() ? QByteArray("link to ") + QFile::encodeName(info.symLinkTarget())
                                : QByteArray::number(int(info.permissions()));
    };
    const QByteArray before = atPath();
    const QStringList files = QDir(dataFile("")).entryList(QDir::Files | QDir::System | QDir::Hidden);

    Config& run = AppConfigManager::RunConfig();
    QCOMPARE(run.NetPort(), 58717);  // the defaults, for this run only
    run.setTiming_Duration(120);
    const bool committed = AppConfigManager::CommitConfig();
    QCOMPARE(atPath(), before);
    QCOMPARE(QDir(dataFile("")).entryList(QDir::Files | QDir::System | QDir::Hidden), files);
    QCOMPARE(readAll(dataFile("tqsettings.json.bad")), QByteArray("older"));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "6400"));
    QVERIFY(!committed);
    QVERIFY(!AppConfigManager::SaveConfigToFile(run));
    QCOMPARE(atPath(), before);
    const auto problem = AppConfigManager::TakeLoadProblem();
    QVERIFY(problem && problem->unread && problem->keptAs.isEmpty() && !problem->reason.isEmpty());
    if (kind == QLatin1String("noaccess")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(path), stored);
    }
    // another path is no road over the file
    QVERIFY(AppConfigManager::SaveConfigToFile(run, dataFile("export.json")));

    // once the file is gone (moved away by the user), the settings are saved again
    QVERIFY(QFile::remove(path));
    QVERIFY(AppConfigManager::CommitConfig());
    QVERIFY(readAll(path).contains("\"Timing_Duration\": 120"));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "58717"));
}

void TestSettingsStore::saveToOtherPath() {
    AppConfigManager::RunConfig();
    QVERIFY(QFile::remove(dataFile("NetPort.cfg")));
    Config c;
    c.setAddinState(true);
    c.setNetPort(6001);
    QSignalSpy spy(&c, &Config::PropertyChanged);
    QVERIFY(AppConfigManager::SaveConfigToFile(c, dataFile("export/tqsettings.json")) == false);  // folder missing
    QDir().mkpath(dataFile("export"));
    QVERIFY(AppConfigManager::SaveConfigToFile(c, dataFile("export/tqsettings.json")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("AddinState"));
    QVERIFY(!c.AddinState());
    const QByteArray text = readAll(dataFile("export/tqsettings.json"));
    QVERIFY(text.contains("\"AddinState\": false"));
    QVERIFY(text.contains("\"NetPort\": 6001"));
    QVERIFY(!QFileInfo::exists(dataFile("NetPort.cfg")));
}

void TestSettingsStore::saveFailures() {
    Config& run = AppConfigManager::RunConfig();
    // The port file cannot be written: false, but the settings file is written.
    QVERIFY(QFile::remove(dataFile("NetPort.cfg")));
    QVERIFY(QDir().mkpath(dataFile("NetPort.cfg")));
    run.setNetIP("10.1.1.1");
    QVERIFY(!AppConfigManager::CommitConfig());
    QVERIFY(readAll(dataFile("tqsettings.json")).contains("10.1.1.1"));
    QVERIFY(QDir(dataFile("NetPort.cfg")).removeRecursively());

    // The settings file cannot be written: false. The port file was written first, so it
    // is never older than the settings (a crash between the two renames leaves it newer).
    QVERIFY(AppConfigManager::CommitConfig());
    const QString other = dataFile("elsewhere/tqsettings.json");
    QVERIFY(QDir().mkpath(other));  // a folder where the file should be
    run.setNetPort(6002);
    QVERIFY(!AppConfigManager::SaveConfigToFile(run, other));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "58717"));  // another path: no port file
    QVERIFY(QFile::remove(dataFile("tqsettings.json")));
    QVERIFY(QDir().mkpath(dataFile("tqsettings.json/x")));
    QVERIFY(!AppConfigManager::CommitConfig());
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "6002"));
}

void TestSettingsStore::fullDiskKeepsTheOldFiles() {
    // A real write failure: the file-size limit makes every write past a few bytes fail
    // with EFBIG, as a full disk fails with ENOSPC. The files here are smaller than the
    // toolkit's write buffer, the case in which its commit used to report success.
    Config& run = AppConfigManager::RunConfig();
    run.setNetPort(6100);
    QVERIFY(AppConfigManager::CommitConfig());
    const QByteArray oldSettings = readAll(dataFile("tqsettings.json"));
    const QByteArray oldPort = readAll(dataFile("NetPort.cfg"));
    QVERIFY(oldSettings.size() > 100);

    run.setNetPort(6200);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    tiny.rlim_cur = 3;  // not even the port file's byte-order mark and port fit
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool committed = AppConfigManager::CommitConfig();
    Config exported;
    const bool exportedOk = AppConfigManager::SaveConfigToFile(exported, dataFile("export.json"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(!committed);
    QVERIFY(!exportedOk);
    QCOMPARE(readAll(dataFile("tqsettings.json")), oldSettings);
    QCOMPARE(readAll(dataFile("NetPort.cfg")), oldPort);
    QVERIFY(!QFileInfo::exists(dataFile("export.json")));
    QCOMPARE(QDir(m_home->path() + "/Tarnvel").entryList(QDir::Files).size(), 2);  // no temp files left
    QVERIFY(AppConfigManager::CommitConfig());  // room again: saved
    QVERIFY(readAll(dataFile("tqsettings.json")).contains("\"NetPort\": 6200"));
}

void TestSettingsStore::oversizedFileKeptAside() {
    // valid JSON, but 9 MiB of it: never read whole, set aside like an unreadable file
    QByteArray huge = R"({"Timing_Duration": 900, "NetIP": ")";
    huge += QByteArray(9 * 1024 * 1024, 'a');
    huge += "\"}";
    writeAll(dataFile("tqsettings.json"), huge);
    QVERIFY(!AppConfigManager::TakeLoadProblem());
    QCOMPARE(AppConfigManager::RunConfig().Timing_Duration(), 480);
    QCOMPARE(QFileInfo(dataFile("tqsettings.json.bad")).size(), huge.size());
    const auto problem = AppConfigManager::TakeLoadProblem();
    QVERIFY(problem);
    QCOMPARE(problem->keptAs, dataFile("tqsettings.json.bad"));
    QVERIFY2(problem->reason.contains("larger than 8 MiB"), qPrintable(problem->reason));
    QVERIFY(!AppConfigManager::TakeLoadProblem());  // told once

    // a file just under the cap is read
    AppConfigManager::resetForTests();
    QByteArray big = R"({"Timing_Duration": 900, "NetIP": ")";
    big += QByteArray(8 * 1024 * 1024 - 100, 'b');
    big += "\"}";
    writeAll(dataFile("tqsettings.json"), big);
    QCOMPARE(AppConfigManager::RunConfig().Timing_Duration(), 900);
    QVERIFY(!AppConfigManager::TakeLoadProblem());
}

void TestSettingsStore::portFileCatchesUpAtStart() {
    // a port file left behind the settings (a crash between the renames) is rewritten
    writeAll(dataFile("tqsettings.json"), R"({"NetPort": 6300})");
    writeAll(dataFile("NetPort.cfg"), "\xEF\xBB\xBF" "58717");
    QCOMPARE(AppConfigManager::RunConfig().NetPort(), 6300);
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "6300"));
}

void TestSettingsStore::restoreFromBackup() {
    Config& run = AppConfigManager::RunConfig();
    AppConfigManager::setBakConfig(AppConfigManager::DeepClone(run));
    run.setWndForeColor("#123456");
    run.Timing_Files()->append(std::make_shared<TimingFilesCfg>());
    QVERIFY(QFile::remove(dataFile("NetPort.cfg")));
    QSignalSpy spy(&run, &Config::PropertyChanged);
    AppConfigManager::RestoreRunConfigFromBak();
    QCOMPARE(run.WndForeColor(), QStringLiteral("#FAFCFF"));
    QVERIFY(run.Timing_Files()->isEmpty());
    QVERIFY(spy.contains(QVariantList{QStringLiteral("WndForeColor")}));
    QVERIFY(readAll(dataFile("tqsettings.json")).contains("\"WndForeColor\": \"#FAFCFF\""));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "58717"));

    // The deep copy is independent and keeps AddinState as it is.
    run.setAddinState(true);
    const auto copy = AppConfigManager::DeepClone(run);
    QVERIFY(copy->AddinState());
    copy->Prompt1()->setEnabled(true);
    QVERIFY(!run.Prompt1()->Enabled());
}

void TestSettingsStore::adoptConfiguration() {
    Config& run = AppConfigManager::RunConfig();
    run.setHelpImprove(true);
    run.setTiming_Duration(60);
    run.setNetPort(6003);
    AppConfigManager::BakConfig().setHelpImprove(false);
    const Config defaults;
    QVERIFY(AppConfigManager::OnlineCfg(defaults));
    QCOMPARE(run.Timing_Duration(), 480);
    QCOMPARE(run.HelpImprove(), std::optional<bool>(true));
    QCOMPARE(AppConfigManager::BakConfig().Timing_Duration(), 480);
    QCOMPARE(AppConfigManager::BakConfig().HelpImprove(), std::optional<bool>(false));
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "58717"));
}

void TestSettingsStore::concurrentCommits() {
    // First use from several threads at once initialises the store once.
    std::vector<Config*> seen(4, nullptr);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = &AppConfigManager::RunConfig(); });
        for (auto& t : threads) t.join();
    }
    for (Config* c : seen) QCOMPARE(c, seen.front());

    Config& run = AppConfigManager::RunConfig();
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::thread mutator([&run, &stop] {
        for (int i = 0; !stop || i < 300; ++i) {
            std::lock_guard lock(run.Timing_FilesLock);
            const auto list = run.Timing_Files();
            if (i % 3 == 2 || list->count() >= 20) {
                list->removeAt(0);
            } else {
                auto e = std::make_shared<TimingFilesCfg>();
                e->setFileTitle(QStringLiteral("Doc %1 \"\u00e9\".pptx").arg(i));
                list->append(e);
            }
            if (const auto first = list->at(0)) first->setTiming_Duration(i);
            run.setNetPort(50000 + i % 100);
        }
    });
    std::vector<std::thread> committers;
    for (int t = 0; t < 4; ++t) {
        committers.emplace_back([&failures] {
            for (int i = 0; i < 25; ++i)
                if (!AppConfigManager::CommitConfig()) ++failures;
        });
    }
    for (auto& t : committers) t.join();
    stop = true;
    mutator.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY(AppConfigManager::CommitConfig());

    const QByteArray file = readAll(dataFile("tqsettings.json"));
    const auto back = TQJsonContext::Default().DeserializeConfig(file);
    QVERIFY(back);
    QCOMPARE(back->Timing_Files()->count(), run.Timing_Files()->count());
    QCOMPARE(readAll(dataFile("NetPort.cfg")), QByteArray("\xEF\xBB\xBF") + QByteArray::number(run.NetPort()));
    QCOMPARE(QDir(m_home->path() + "/Tarnvel").entryList(QDir::Files).size(), 2);
}
