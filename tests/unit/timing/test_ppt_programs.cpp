// The presentation programs: the install rules over a fake registry and workspace, and
// the script runner behind the slide-status query, driven by stand-in sh scripts.

#include "base/Log.h"
#include "settings/JsonTypes.h"
#include "timing/PPTAppDetector.h"
#include "timing/PPTPageInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;

namespace {

using System = PPTAppDetector::System;

// A registry of (machine hive?, key) → default value; absent keys do not open.
System fakeWindows(std::map<std::pair<bool, QString>, QString> keys, QStringList files) {
    // Both lambdas hold their own copies of the map and the file list, so the returned System
    // stays usable after the arguments are gone.
    System s;
    s.kind = System::Windows;
    s.readRegistryDefault = [keys](bool machine, const QString& key) -> std::optional<QString> {
        auto it = keys.find({machine, key});
        // An absent key gives nullopt, while a present key with no default value gives an empty
        // string. The tests need the difference: the second still counts as installed but yields
        // no path.
        if (it == keys.end()) return std::nullopt;
        return it->second;
    };
    // The comparison is exact, so a registry value counts as an existing file only when it is
    // spelled just as in the list.
    s.isFile = [files](const QString& path) { return files.contains(path); };
    return s;
}

System fakeMac(QStringList bundles) {
    System s;
    s.kind = System::MacOS;
    s.isBundleKnown = [bundles](const QString& id) { return bundles.contains(id); };
    return s;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// gets empty folders and its own log, and no case depends on another having run.
class TestPPTPrograms : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;   // data folder with the logs
    // Kept apart from m_dir so that a test can check the folder's whole content: whatever is found
    // here was put there by a query.
    std::unique_ptr<QTemporaryDir> m_tmp;   // the temporary folder the scripts are copied to

    // Returns a null string when the file can't be opened. The QFile goes out of scope on return,
    // which flushes and closes it, so the script is complete before a shell reads it. It needs no
    // execute permission because /bin/sh gets it as an argument.
    QString writeScript(const QString& name, const QByteArray& body) {
        const QString path = m_dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(body);
        return path;
    }
    // Closes the log first so that buffered lines are in the file before it is read. An unreadable
    // log gives an empty text, which a check for absent lines would also accept.
    QString logText() {
        Log::CloseAndFlush();
        QFile f(m_dir->filePath(QStringLiteral("data/logs/log.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool errorFlag() const { return QFile::exists(m_dir->filePath(QStringLiteral("data/ErrorFlag.txt"))); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_tmp = std::make_unique<QTemporaryDir>();
        // QDir::tempPath() reads TMPDIR on Unix, so this must be set before a query makes its
        // script copy.
        qputenv("TMPDIR", m_tmp->path().toUtf8());
        Log::Configure(m_dir->filePath(QStringLiteral("data")));
    }
    void cleanup() {
        Log::CloseAndFlush();
        // Runs after a failed test too; otherwise a fake system would leak into tests that expect
        // the real one.
        PPTAppDetector::setSystemForTesting(std::nullopt);
    }

    void installedPrograms() {
        // This system (Linux) has neither registry nor workspace.
        QCOMPARE(PPTAppDetector::GetAvailablePPTApps(), QStringList{QStringLiteral("System-defined default")});
        QCOMPARE(PPTAppDetector::GetAppPath(QStringLiteral("Microsoft PowerPoint")), QString());
        QVERIFY(!PPTAppDetector::IsMacAppInstalled(QStringLiteral("com.microsoft.Powerpoint")));
        QVERIFY(!PPTAppDetector::CheckWindowsRegistry(PPTAppDetector::PowerPointKeys()));

        // The fake names WPS before PowerPoint, yet the expected list has PowerPoint first: the
        // order comes from the detector, not from the system's answers.
        PPTAppDetector::setSystemForTesting(
            fakeMac({QStringLiteral("com.kingsoft.wpsoffice.mac.global"), QStringLiteral("com.microsoft.Powerpoint")}));
        QCOMPARE(PPTAppDetector::GetAvailablePPTApps(),
                 (QStringList{"System-defined default", "Microsoft PowerPoint", "Kingsoft WPS Global"}));
        // PowerPoint is installed in this fake, but a path is looked up in the registry only, so
        // the answer stays empty.
        QCOMPARE(PPTAppDetector::GetAppPath(QStringLiteral("Microsoft PowerPoint")), QString());

        // WPS found through its second key under the user's hive; WPS Global is macOS only.
        const QString wow = PPTAppDetector::WpsKeys().at(1);
        // The key's value is empty and no file exists, so the presence of the key alone makes the
        // program available.
        PPTAppDetector::setSystemForTesting(fakeWindows({{{false, wow}, QString()}}, {}));
        QCOMPARE(PPTAppDetector::GetAvailablePPTApps(), (QStringList{"System-defined default", "Kingsoft WPS"}));
        QVERIFY(!PPTAppDetector::CheckWindowsRegistry({}));
    }

    void appPath_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("path");
        // Both PowerPoint paths are in the file list, so only the order of the hives decides this
        // row.
        QTest::newRow("machine key first") << "Microsoft PowerPoint" << "C:\\m\\powerpnt.exe";
        // The first WPS key fails in both hives, once with an empty value and once with
        // C:\gone\wps.exe, which is not in the file list. The second key is absent from the
        // machine hive, which leaves the user's C:\wps\wps.exe.
        QTest::newRow("first existing file wins") << "Kingsoft WPS" << "C:\\wps\\wps.exe";
        QTest::newRow("system default") << "System-defined default" << "";
        QTest::newRow("empty choice") << "" << "";
        QTest::newRow("not a registry program") << "Kingsoft WPS Global" << "";
        QTest::newRow("compared exactly") << "microsoft powerpoint" << "";
    }
    void appPath() {
        QFETCH(QString, choice);
        QFETCH(QString, path);
        const QString ppt = PPTAppDetector::PowerPointKeys().at(0);
        const QString wps1 = PPTAppDetector::WpsKeys().at(0);
        const QString wps2 = PPTAppDetector::WpsKeys().at(1);
        // machine hive before the user's; a missing file or an empty value moves on.
        std::map<std::pair<bool, QString>, QString> keys{
            {{true, ppt}, "C:\\m\\powerpnt.exe"},
            {{false, ppt}, "C:\\u\\powerpnt.exe"},
            {{true, wps1}, ""},
            {{false, wps1}, "C:\\gone\\wps.exe"},
            {{false, wps2}, "C:\\wps\\wps.exe"},
        };
        PPTAppDetector::setSystemForTesting(
            fakeWindows(keys, {"C:\\m\\powerpnt.exe", "C:\\u\\powerpnt.exe", "C:\\wps\\wps.exe"}));
        QCOMPARE(PPTAppDetector::GetAppPath(choice), path);
    }

    void statusEquality() {
        PPTStatus a{"d", true, 3, 12, true, "m"};
        QVERIFY(a.Equals(a));
        QVERIFY(PPTStatus{}.IsEmpty());
        // Lambdas without captures convert to plain function pointers, which lets them share one
        // list. Each changes a single member; "D" and "M" differ from the original only in case,
        // so the text comparison must be case-sensitive. A member added to PPTStatus needs an
        // entry here.
        for (auto change : std::initializer_list<void (*)(PPTStatus&)>{
                 [](PPTStatus& s) { s.DocPath = "D"; }, [](PPTStatus& s) { s.IsPlaying = false; },
                 [](PPTStatus& s) { s.CurrentPage = 4; }, [](PPTStatus& s) { s.TotalPage = 1; },
                 [](PPTStatus& s) { s.IsRunning = false; }, [](PPTStatus& s) { s.ResultMessage = "M"; }}) {
            PPTStatus b = a;
            change(b);
            QVERIFY(!a.Equals(b));
        }
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // The blanks before the JSON and the extra resultCode must not spoil the answer. The text
        // on stderr becomes the message, with its surrounding blanks and newline trimmed.
        QTest::newRow("json answer")
            << QByteArray("printf '  {\"DocPath\":\"/a/b.pptx\",\"IsPlaying\":true,\"CurrentPage\":3,\"TotalPage\":12,"
                          "\"IsRunning\":true,\"resultCode\":-1}\\n'; printf ' warned \\n' >&2")
            << true << 3 << "warned" << "";
        QTest::newRow("empty output") << QByteArray("exit 0") << false << 0 << "" << "";
        QTest::newRow("null") << QByteArray("echo null") << false << 0 << "" << "";
        // The text on stderr is given up together with the broken answer: the expected message is
        // empty although the script wrote "oops".
        QTest::newRow("invalid json") << QByteArray("echo '{\"DocPath\":'; echo oops >&2") << false << 0 << ""
                                      << "PPT 查询致命异常: ";
        // A full error pipe never stalls the reading of the output.
        QTest::newRow("200 KB on stderr")
            << QByteArray("head -c 204800 /dev/zero | tr '\\0' e >&2; echo '{\"IsRunning\":true,\"CurrentPage\":2}'")
            << true << 2 << QString(204800, QLatin1Char('e')) << "";
    }
    void answers() {
        QFETCH(QByteArray, script);
        QFETCH(bool, running);
        QFETCH(int, page);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        PPTPageInfo info;
        const PPTStatus s = info.QueryWith(QStringLiteral("/bin/sh"), writeScript(QStringLiteral("s.sh"), script));
        QCOMPARE(s.IsRunning, running);
        QCOMPARE(s.CurrentPage, page);
        QCOMPARE(s.ResultMessage, message);
        // The JSON row reports 12 pages; the other running row leaves TotalPage out, so it keeps
        // its default of 0.
        if (running) QCOMPARE(s.TotalPage, page == 3 ? 12 : 0);
        if (logged.isEmpty()) {
            QVERIFY(!errorFlag());
        } else {
            // The expected text is only the start of the line, so the check doesn't depend on the
            // wording of the parser's error.
            QCOMPARE(logText().count(logged), 1);
            QVERIFY(s.IsEmpty());
        }
    }

    void timeLimits() {
        PPTPageInfo info;
        // Output closed, then the script lingers: killed about a second later.
        const QString lingering = writeScript(QStringLiteral("late.sh"),
                                              "echo '{\"IsRunning\":true}'; exec >&- 2>&-; sleep 30");
        QElapsedTimer t;
        t.start();
        PPTStatus s = info.QueryWith(QStringLiteral("/bin/sh"), lingering);
        // the second after the output closed is the program's (fixed); the ending after it is
        // work (scaled), and still far from the script's own 30 s
        QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 1000 + tvtest::scaled(2000), qPrintable(QString::number(t.elapsed())));
        // The script had already written a valid answer with IsRunning true, but the answer of a
        // process that had to be killed is discarded.
        QVERIFY(s.IsEmpty());
        // Output never closed: the overall guard ends it.
        const QString holding = writeScript(QStringLiteral("hold.sh"), "echo partial; sleep 30");
        t.restart();
        // The sleeping script keeps its output open, so the end of the output can't be waited for
        // and the 400 ms limit has to act. The text "partial" is dropped rather than parsed.
        s = info.QueryWith(QStringLiteral("/bin/sh"), holding, 400ms);
        QVERIFY2(t.elapsed() < tvtest::scaled(3000), qPrintable(QString::number(t.elapsed())));
        QVERIFY(s.IsEmpty());
        // One line for each of the two queries. The log is read once, at the end, because reading
        // it closes it.
        QCOMPARE(logText().count(QStringLiteral("osascript 执行超时，已强制结束进程")), 2);
    }

    void scriptCopy() {
        // The path (blanks and quotes in it) reaches the runner as one argument.
        const QString seen = m_dir->filePath(QStringLiteral("seen.txt"));
        // In sh, $0 is the script path as the shell received it and $# the number of arguments
        // after it. A path split at its blank would change both.
        const QByteArray report = "printf '%s|%s' \"$0\" \"$#\" > '" + seen.toUtf8() + "'";
        // The name holds a single quote, double quotes, a blank and a dollar sign, so a command
        // line put together as shell text would break or expand $name.
        const QString odd = writeScript(QStringLiteral("it's \"odd\" $name.sh"), report);
        const QString other = writeScript(QStringLiteral("other.sh"), report + "; echo null");
        PPTPageInfo info;
        info.QueryWith(QStringLiteral("/bin/sh"), odd);
        const QString copy = QDir(m_tmp->path()).filePath(QStringLiteral("it's \"odd\" $name.sh"));
        // The copy keeps the script's own file name. value_or turns an unset path into a failed
        // comparison instead of an exception.
        QCOMPARE(info._tempScriptPath.value_or(QString()), copy);
        QCOMPARE(info._lastScriptUri.value_or(QString()), odd);
        auto readSeen = [&] {
            QFile f(seen);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QCOMPARE(readSeen(), copy + QStringLiteral("|0"));

        // The copy stays while it exists; a deleted copy or another script makes a new one.
        QFile::remove(seen);
        {
            QFile f(copy);  // a mark in the copy survives the next query: it is not rewritten
            QVERIFY(f.open(QIODevice::Append));
            // The script has no newline at its end, so the mark brings one; without it, # would
            // join the last word and not start a comment. The marked copy still runs as before.
            f.write("\n# mark\n");
        }
        // The earlier report was deleted, so the text read next can only come from this run.
        info.QueryWith(QStringLiteral("/bin/sh"), odd);
        QCOMPARE(readSeen(), copy + QStringLiteral("|0"));
        {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().endsWith("# mark\n"));
        }
        QVERIFY(QFile::remove(copy));
        info.QueryWith(QStringLiteral("/bin/sh"), odd);
        QVERIFY(QFile::exists(copy));
        // A change of script also removes the copy of the previous one, so copies don't pile up:
        // one file is left in the folder below.
        info.QueryWith(QStringLiteral("/bin/sh"), other);
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(info._tempScriptPath.value_or(QString()), QDir(m_tmp->path()).filePath(QStringLiteral("other.sh")));
        QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files).size(), 1);
        QVERIFY(!errorFlag());
    }

    void unreadableAsset() {
        PPTPageInfo info;
        // The source can't be read, so making the copy fails; the caller gets an empty status and
        // the log exactly one line.
        QVERIFY(info.QueryWith(QStringLiteral("/bin/sh"), m_dir->filePath(QStringLiteral("missing.scpt"))).IsEmpty());
        QCOMPARE(logText().count(QStringLiteral("临时文件写入失败: ")), 1);
    }

    void nothingOnThisSystem() {
        // Only macOS has the scripts: no copy, no process, no log line, no error flag.
        PPTPageInfo info;
        // Shows that the script asset is there, so the empty status below can't be put down to a
        // missing file.
        QVERIFY(QFile::exists(PPTPageInfo::kKeynoteScript));
        QVERIFY(info.Query(PPTPageInfo::kKeynoteScript).IsEmpty());
        QVERIFY(!info._tempScriptPath);
        QVERIFY(QDir(m_tmp->path()).isEmpty());
        QVERIFY(!logText().contains(QStringLiteral("PPT")));
        QVERIFY(!errorFlag());
    }
};

// Starts a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPPTPrograms)
#include "test_ppt_programs.moc"
