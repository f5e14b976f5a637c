// The probes of a problem report on fixtures: the environment description and machine id,
// the running programs, and the screenshot pieces that need no screen.

#include "reporting/ProblemReport.h"
#include "reporting/RunningSoftwareService.h"
#include "reporting/ScreenCapture.h"
#include "reporting/SystemEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include "../../tools/TimeScale.h"

namespace {

// Creates the missing parent folders, so a fixture can name a deep path directly. WriteOnly
// empties an existing file, so a second call replaces the text; the adapter and cpuinfo fixtures
// rely on that. The QFile closes on return, so the bytes are in the file before a probe reads it.
// A failed QVERIFY records the failure but leaves only this helper, not the calling test.
void put(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Lays out one adapter as Linux shows it under /sys/class/net. A second call with the same name
// rewrites its files, which is how a test takes an adapter down. It does not remove a device
// folder made earlier.
void adapter(const QString& root, const QString& name, const char* mac, bool up, bool device, const char* type = "1") {
    const QString dir = root + "/sys/class/net/" + name;
    put(dir + "/address", QByteArray(mac) + "\n");
    put(dir + "/operstate", up ? "up\n" : "down\n");
    put(dir + "/type", QByteArray(type) + "\n");
    if (device) QDir().mkpath(dir + "/device");
}

// Keeps the key file inside the fixture, so two calls with the same folder share one key and their
// fingerprints can be compared. Only paths are stored: the folder must outlive the environments
// built from it.
SystemEnvironment::Sources at(const QTemporaryDir& root) {
    SystemEnvironment::Sources s;
    s.root = root.path();
    s.keyFile = root.filePath("machid.key");
    return s;
}

}  // namespace

// Each test builds its own temporary tree and points a probe at it in place of the real system.
// The ScreenCapture search path and time-out are static and outlast a test, so a test that sets
// them puts them back at its end.
class TestReportProbes : public QObject {
    Q_OBJECT
private slots:
    void osRelease_data() {
        QTest::addColumn<QByteArray>("file");  // "-" for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // Expects PRETTY_NAME to win over NAME and the surrounding quotes to be dropped.
        QTest::newRow("quoted") << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n")
                                << "Debian GNU/Linux 12 (bookworm)" << "12";
        QTest::newRow("bare") << QByteArray("PRETTY_NAME=Arch Linux\nVERSION_ID=2024.01\n") << "Arch Linux" << "2024.01";
        // The fallbacks are separate: a missing VERSION_ID gives 0.0.0 while the name still comes
        // from the file.
        QTest::newRow("no VERSION_ID") << QByteArray("PRETTY_NAME=\"Rolling\"\n") << "Rolling" << "0.0.0";
        QTest::newRow("missing") << QByteArray("-") << "Linux" << "0.0.0";
    }
    void osRelease() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QTemporaryDir root;
        // For "-" no file is written at all, which is a different case from an empty one.
        if (file != "-") put(root.filePath("etc/os-release"), file);
        const SystemEnvironment env(at(root));
        QCOMPARE(env.OperatingSystem.Name, name);
        QCOMPARE(env.OperatingSystem.Version, version);
        // The fixture holds nothing that sets these two, so the test checks only that they are
        // filled.
        QVERIFY(!env.OperatingSystem.Architecture.isEmpty());
        QVERIFY(!env.Runtime.Framework.isEmpty());
    }

    void processorAndBoard() {
        QTemporaryDir root;
        // Holds paths, not contents, so it can be reused. Each check below builds a new
        // SystemEnvironment to read the files as they are by then.
        const SystemEnvironment::Sources s = at(root);
        QCOMPARE(SystemEnvironment(s).GetProcessorIdentifier(), QStringLiteral("CPU_INFO_UNAVAILABLE"));
        QCOMPARE(SystemEnvironment(s).GetMotherboardIdentifier(), QStringLiteral("MB_INFO_UNAVAILABLE"));
        // Arm: no model name, a serial, two processors
        put(root.filePath("proc/cpuinfo"), "processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\nHardware\t: BCM2835\nSerial\t\t: 10000000abcdef01\n");
        // The serial 10000000abcdef01 stands in for the missing model name, and the final 2 is the
        // number of processor entries.
        QCOMPARE(SystemEnvironment(s).GetProcessorIdentifier(), QStringLiteral("10000000abcdef012"));
        put(root.filePath("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Some CPU @ 3GHz\nprocessor\t: 1\nmodel name\t: Other\n");
        // The first model name is used and "Other" is ignored; the count of 2 is again appended
        // without a separator.
        QCOMPARE(SystemEnvironment(s).GetProcessorIdentifier(), QStringLiteral("Some CPU @ 3GHz2"));
        // an unreadable board_serial is skipped (a folder in its place: unreadable even for root)
        put(root.filePath("sys/class/dmi/id/board_vendor"), "Vendor\n");
        // The spaces around the name must be trimmed, or they would show in the joined identifier.
        put(root.filePath("sys/class/dmi/id/board_name"), " Board \n");
        QDir().mkpath(root.filePath("sys/class/dmi/id/board_serial"));
        put(root.filePath("sys/class/dmi/id/product_name"), "Product\n");
        // Vendor, board name and product are joined without a separator. Product arriving here
        // shows that the failed serial does not stop the parts after it.
        QCOMPARE(SystemEnvironment(s).GetMotherboardIdentifier(), QStringLiteral("VendorBoardProduct"));
    }

    void adaptersCountOnlyDevices() {
        QTemporaryDir root;
        // Created before enp1s0 but expected after it in the identifier, so the result must not
        // depend on the order of creation.
        adapter(root.path(), "wlp2s0", "aa:bb:cc:00:00:02", true, true);
        adapter(root.path(), "enp1s0", "aa:bb:cc:00:00:01", true, true);
        // This adapter and the next two are up and have an address; what they lack is a device
        // folder, and that alone must keep them out.
        adapter(root.path(), "docker0", "02:42:ac:11:00:01", true, false);
        adapter(root.path(), "veth1234", "02:42:ac:11:00:02", true, false);
        adapter(root.path(), "virbr0", "52:54:00:00:00:01", true, false);
        adapter(root.path(), "enp3s0", "aa:bb:cc:00:00:03", false, true);        // down
        adapter(root.path(), "VirtualNic", "aa:bb:cc:00:00:04", true, true);     // name rule
        adapter(root.path(), "enp4s0", "00:00:00:00:00:00", true, true);         // no address
        adapter(root.path(), "lo", "00:00:00:00:00:00", true, false, "772");
        const SystemEnvironment env(at(root));
        // Two of the nine adapters remain. Their addresses lose the colons, become upper case and
        // are joined with a dash: aa:bb:cc:00:00:01 turns into AABBCC000001.
        QCOMPARE(env.GetNetworkIdentifier(), QStringLiteral("AABBCC000001-AABBCC000002"));
        // a container that comes and goes does not move the id
        const QString before = env.EnvironmentFingerprint;
        adapter(root.path(), "veth9999", "02:42:ac:11:00:09", true, false);
        // The key file is the same for both objects, so a difference could come only from the
        // adapters.
        QCOMPARE(SystemEnvironment(at(root)).EnvironmentFingerprint, before);
        // a real adapter that goes down does
        adapter(root.path(), "wlp2s0", "aa:bb:cc:00:00:02", false, true);
        // Only AABBCC000001 is left to go into the fingerprint now.
        QVERIFY(SystemEnvironment(at(root)).EnvironmentFingerprint != before);
    }

    void fingerprintIsKeyedAndStable() {
        QTemporaryDir root;
        // The folder starts empty, so no key exists yet. The key has to be created on the way to
        // the first fingerprint and read again for the next one, or the two would differ.
        const SystemEnvironment a(at(root));
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(a.EnvironmentFingerprint).hasMatch());
        QCOMPARE(SystemEnvironment(at(root)).EnvironmentFingerprint, a.EnvironmentFingerprint);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(root.filePath("machid.key")).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries. What remains must be read
        // and write for the owner and nothing for anyone else.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // another machine's key gives another id for the same hardware
        QTemporaryDir other;
        SystemEnvironment::Sources s = at(root);
        // The root stays the same, so the hardware text is identical and only the key can change
        // the result.
        s.keyFile = other.filePath("machid.key");
        QVERIFY(SystemEnvironment(s).EnvironmentFingerprint != a.EnvironmentFingerprint);
        // The text an empty fixture yields, with all three identifiers at their fallbacks. A plain
        // MD5 also has 32 hex digits, so the pattern check above could not tell it from a keyed
        // digest.
        const QString plain = QStringLiteral("CPU:CPU_INFO_UNAVAILABLE\nMB:MB_INFO_UNAVAILABLE\nNET:NET_INFO_UNAVAILABLE\n");
        QVERIFY(QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Md5).toHex().toUpper() !=
                a.EnvironmentFingerprint.toLatin1());
    }

    void windowsNames_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("name");
        QTest::newRow("11 Pro") << "22631" << "Professional" << "Windows 11 Pro";
        QTest::newRow("11 workstation") << "22631" << "ProfessionalWorkstation" << "Windows 11 Pro for Workstations";
        QTest::newRow("11 unlisted") << "22000" << "IoTEnterprise" << "Windows 11 IoTEnterprise";
        QTest::newRow("11 no edition") << "22631" << "" << "Windows 11";
        QTest::newRow("10") << "19045" << "Professional" << "Windows 10 Pro";
    }
    void windowsNames() {
        QFETCH(QString, build);
        QFETCH(QString, edition);
        QFETCH(QString, name);
        // Every row passes "Windows 10 Pro" as the product name, so an 11 can come only from the
        // build: 22000 and 22631 give 11, 19045 gives 10. The edition sets the suffix:
        // Professional becomes Pro, an unlisted one is kept as it stands, and an empty one leaves
        // no suffix even though the product name has one.
        QCOMPARE(SystemEnvironment::windowsName(QStringLiteral("Windows 10 Pro"), build, edition), name);
    }

    void runningProgramsFromProc() {
        QTemporaryDir proc;
        auto process = [&](const char* pid, const char* exe, const char* comm) {
            QDir().mkpath(proc.filePath(pid));
            // A symbolic link stores its target as text, so the programs need not exist. A null
            // exe leaves the link out.
            if (exe) QVERIFY(::symlink(exe, QFile::encodeName(proc.filePath(QString(pid) + "/exe")).constData()) == 0);
            put(proc.filePath(QString(pid) + "/comm"), QByteArray(comm) + "\n");
        };
        process("101", "/usr/bin/fixture-editor", "editor");
        process("102", "/usr/bin/fixture-editor", "editor");   // the same program twice
        process("103", "/bin/fixture-shell", "shell");
        process("104", "/opt/vendor/app", "outside");           // neither /bin/ nor /usr/
        process("105", nullptr, "kthread");                     // no readable link
        // Here exe is an ordinary file, so it exists but has no link target to read.
        put(proc.filePath("106/exe"), "not a link");
        put(proc.filePath("106/comm"), "bad\n");
        // A folder in /proc whose name is not a process number.
        QDir().mkpath(proc.filePath("self"));
        const QList<RunningApp> apps = RunningSoftwareService::GetRunningAppsLinux(proc.path());
        // 101 and 102 share a path and count once, 103 is the second, and the rest are left out.
        QCOMPARE(apps.size(), 2);
        QSet<QString> paths;
        for (const RunningApp& a : apps) {
            paths << a.Path;
            QCOMPARE(a.Version, QStringLiteral("1.0.0"));
            // The name comes from comm with its newline removed, not from the file name, which
            // would give fixture-editor.
            QCOMPARE(a.Name, a.Path.endsWith("editor") ? QStringLiteral("editor") : QStringLiteral("shell"));
        }
        // Compared as sets, because the order of the list is not part of this check.
        QCOMPARE(paths, (QSet<QString>{"/usr/bin/fixture-editor", "/bin/fixture-shell"}));
    }

    void screenPieces() {
        // Each entry holds the full area, the area without the task bar, and the scale. On the
        // first screen the task bar takes the rows from 760 to 800.
        const QList<ScreenFacts> two{{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 760), 1.0},
                                     {QRect(2000, 0, 2000, 1600), QRect(2000, 0, 2000, 1560), 2.0}};
        QCOMPARE(ScreenCapture::pixelRect(QRectF(10, 20, 100, 50), 2.0), QRect(20, 40, 200, 100));
        // Fractions are cut off, not rounded: 10.7 gives 10 and 100.9 gives 100.
        QCOMPARE(ScreenCapture::pixelRect(QRectF(10.7, 20.3, 100.9, 50.5), 1.0), QRect(10, 20, 100, 50));
        // the second screen's logical area starts at 1000 (2000 / 2)
        QCOMPARE(ScreenCapture::GetScreenFromLogicRect(two, QRectF(1100, 10, 50, 50)), std::optional<int>(1));
        QCOMPARE(ScreenCapture::GetScreenFromLogicRect(two, QRectF(100, 10, 50, 50)), std::optional<int>(0));
        // straddling with equal parts: the first screen
        QCOMPARE(ScreenCapture::GetScreenFromLogicRect(two, QRectF(950, 10, 100, 50)), std::optional<int>(0));
        // wholly on the task bar: none
        QCOMPARE(ScreenCapture::GetScreenFromLogicRect(two, QRectF(10, 770, 50, 20)), std::nullopt);
        // The failure arrives as an empty path; an exception in the future would be thrown again
        // by result().
        QFuture<QString> off = ScreenCapture::CaptureLogicRect(QStringLiteral("/nonexistent/x.png"), -20000, 10, 100, 100);
        QCOMPARE(off.result(), QString());

        const QRect r(1920, 0, 1280, 1024);
        QCOMPARE(ScreenCapture::linuxToolArguments("scrot", r, "/t/s.png"), (QStringList{"-a", "1920,0,1280,1024", "/t/s.png"}));
        // This tool gets no area at all, so the rectangle leaves no trace in its arguments.
        QCOMPARE(ScreenCapture::linuxToolArguments("gnome-screenshot", r, "/t/s.png"), (QStringList{"-f", "/t/s.png"}));
        // The crop geometry puts the size first and the offset after it, the reverse of the order
        // used for scrot.
        QCOMPARE(ScreenCapture::linuxToolArguments("import", r, "/t/s.png"),
                 (QStringList{"-window", "root", "-crop", "1280x1024+1920+0", "/t/s.png"}));

        // no tool anywhere: the installation hint, no file
        QTemporaryDir empty;
        ScreenCapture::setToolSearchPath({empty.path()});
        QCOMPARE(ScreenCapture::GetLinuxScreenshotTool(), QString());
        QString message;
        try {
            // The empty folder is also the output folder, so the later listing would show a file
            // left by a failed capture. If nothing is thrown, message stays empty and the checks
            // below fail.
            ScreenCapture::captureScreensLinux(two, empty.path());
        } catch (const std::exception& ex) {
            message = QString::fromUtf8(ex.what());
        }
        QCOMPARE(message, ScreenCapture::noToolMessage());
        QVERIFY(message.endsWith("- import (ImageMagick): sudo apt install imagemagick"));
        QCOMPARE(QDir(empty.path()).entryList(QDir::Files), QStringList());
        // Otherwise the static search path would still name a folder that is deleted when this
        // test ends.
        ScreenCapture::setToolSearchPath({});
    }

    // The pieces of the macOS and Windows readers that need no such system.
    void otherSystemsPieces() {
        OSInfo os;
        SystemEnvironment::applySwVers("ProductName:\tmacOS\nProductVersion:\t14.4.1\nBuildVersion:\t23E224\n", os);
        QCOMPARE(os.Name, QStringLiteral("macOS"));
        QCOMPARE(os.Version, QStringLiteral("14.4.1"));
        OSInfo untouched;
        // Empty output must leave the defaults of OSInfo alone.
        SystemEnvironment::applySwVers(QString(), untouched);  // sw_vers could not run
        QCOMPARE(untouched.Version, QStringLiteral("0.0.0"));

        QCOMPARE(ScreenCapture::macToolArguments(QRect(1920, 0, 1280, 1024), "/t/s.png"),
                 (QStringList{"-R1920,0,1280,1024", "-x", "/t/s.png"}));
        // a screen that fails leaves a gap in the numbering and the rest goes on
        QTemporaryDir folder;
        const QList<ScreenFacts> three(3, ScreenFacts{QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), 1.0});
        const QStringList written = ScreenCapture::captureEachScreen(three, folder.path(), [](const QRect&, const QString& file) {
            if (file.endsWith("screen_1.png")) throw std::runtime_error("refused");
        });
        QCOMPARE(written, (QStringList{folder.filePath("screen_0.png"), folder.filePath("screen_2.png")}));

        // The versions serve as tags that tell the two entries named Zed apart after sorting.
        const QList<RunningApp> apps{{"Zed", "/Applications/Zed.app", "1"}, {"Alpha", "/Applications/a.app", "2"},
                                     {"Zed", "/Applications/Zed 2.app", "3"}, {"Beta", "/Applications/b.app", "4"}};
        QStringList order;
        for (const RunningApp& a : RunningSoftwareService::sortedByName(apps)) order << a.Version;
        QCOMPARE(order, (QStringList{"2", "4", "1", "3"}));  // equal names keep their order
        const QList<RunningApp> twice{{"Editor", "C:/e.exe", "1"}, {"Shell", "C:/s.exe", "1"}, {"Editor 2", "C:/e.exe", "2"}};
        // C:/e.exe occurs twice under different names; the earlier entry, Editor, is the one kept.
        const QList<RunningApp> once = RunningSoftwareService::firstPerPath(twice);
        QCOMPARE(once.size(), 2);
        QCOMPARE(once[0].Name, QStringLiteral("Editor"));
        QCOMPARE(RunningSoftwareService::bundleName("/Applications/Slide Deck.app"), QStringLiteral("Slide Deck"));
        // The lower-case "/system" must match too, so letter case does not count. The next check
        // shows that "System" in the bundle's own name is not enough.
        QVERIFY(RunningSoftwareService::isSystemBundle("/system/Library/CoreServices/Finder.app"));
        QVERIFY(!RunningSoftwareService::isSystemBundle("/Applications/System Monitor.app"));

        QCOMPARE(ProblemReport::permissionText({{"辅助功能", "✅ 已授权"}, {"自动化→com.apple.iWork.Keynote", "❓ 未决定"}}),
                 QStringLiteral("权限 辅助功能: ✅ 已授权\n权限 自动化→com.apple.iWork.Keynote: ❓ 未决定\n"));
    }

    void hangingToolIsKilled() {
        QTemporaryDir bin;
        // With exec the shell becomes the sleep itself, so killing the started process ends the
        // wait. Without it, sleep could live on as a child.
        put(bin.filePath("scrot"), "#!/bin/sh\nexec sleep 60\n");
        // A new file is not executable, and a script must be readable as well for its interpreter
        // to open it.
        QFile::setPermissions(bin.filePath("scrot"), QFile::ReadOwner | QFile::ExeOwner);
        ScreenCapture::setToolSearchPath({bin.path()});
        ScreenCapture::setToolTimeout(std::chrono::milliseconds(300));
        QElapsedTimer t;
        t.start();
        const QStringList written = ScreenCapture::captureScreensLinux({{QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), 1.0}}, bin.path());
        // A tool that runs out of time counts as a failed screen: its file is not listed and no
        // exception leaves the call.
        QVERIFY(written.isEmpty());
        QVERIFY(t.elapsed() < tvtest::scaled(10000));  // the stub's 60 s would be past it
        ScreenCapture::setToolSearchPath({});
        ScreenCapture::setToolTimeout(std::chrono::seconds(30));
    }
};

// Starts only a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestReportProbes)
#include "test_report_probes.moc"
