/*
 * Gathers the operating system's name, version and architecture and the Qt runtime's version, then
 * condenses processor, board and network identifiers into one keyed hash. The constructor does all
 * of this in turn, so the object is complete once built. On Linux the system files are looked up
 * below a configurable root folder, which lets another directory tree take the place of the real
 * one. Details that cannot be read are mostly replaced by defaults or fixed texts, and those texts
 * go into the hash like real values.
 */
#include "reporting/SystemEnvironment.h"

#include "remote/RemoteAccess.h"
#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTextStream>

#include <algorithm>
#include <stdexcept>
#ifndef Q_OS_WIN
#include <sys/utsname.h>
#endif

namespace {

// A file that cannot be opened and an empty one both give an empty string; ok tells them apart.
QString readTrimmed(const QString& file, bool* ok = nullptr) {
    QFile f(file);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok) *ok = opened;
    return opened ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The text between the first and the second `sep` of a line ("" when there is none).
QString secondField(const QString& line, QChar sep) { return line.section(sep, 1, 1); }

// Cuts at the first colon only, so "model name : A: B" gives "A: B". A line without a colon is
// returned whole, trimmed.
QString afterColon(const QString& line) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    return (colon < 0 ? line : line.mid(colon + 1)).trimmed();
}

}  // namespace

SystemEnvironment::SystemEnvironment() : SystemEnvironment(Sources()) {}

// m_sources has to be set before the body runs, since the system files and the key file are found
// through it. The work is synchronous; on macOS it runs shell commands without a time limit, so
// construction can block.
SystemEnvironment::SystemEnvironment(const Sources& sources) : m_sources(sources) {
    DetectOSInfo();
    DetectRuntimeInfo();
    EnvironmentFingerprint = GenerateFingerprint();
}

// The argument must not begin with a slash: QDir::filePath returns an absolute path unchanged, and
// the root would then be ignored.
QString SystemEnvironment::path(const QString& relative) const { return QDir(m_sources.root).filePath(relative); }

void SystemEnvironment::DetectOSInfo() {
#ifdef Q_OS_WIN
    // the system's own description begins with its maker's name; the registry names it below
    OperatingSystem.Name = QStringLiteral("Microsoft");
#else
    utsname u{};
    // The first word of the kernel's name, such as "Linux", serves as a default. The platform step
    // below replaces it when it finds something better, so this must come first.
    OperatingSystem.Name = uname(&u) == 0 ? QString::fromLocal8Bit(u.sysname).section(QLatin1Char(' '), 0, 0)
                                          : QSysInfo::kernelType();
#endif
#if defined(Q_OS_WIN)
    windowsOsInfo(OperatingSystem);
#elif defined(Q_OS_LINUX)
    DetectLinuxInfo();
#elif defined(Q_OS_MACOS)
    DetectMacInfo();
#endif
    OperatingSystem.Architecture = architectureName(QSysInfo::currentCpuArchitecture());
}

void SystemEnvironment::DetectLinuxInfo() {
    QFile f(path(QStringLiteral("etc/os-release")));
    if (!f.exists()) return;
    // an unreadable file leaves the kernel's name and "0.0.0", as a missing one does
    if (!f.open(QIODevice::ReadOnly)) return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Takes the text after the equals sign and strips the quotes around it: VERSION_ID="22.04"
        // gives 22.04, and an unquoted value passes through unchanged.
        auto value = [&] {
            QString v = secondField(line, QLatin1Char('='));
            while (v.startsWith(QLatin1Char('"'))) v.remove(0, 1);
            while (v.endsWith(QLatin1Char('"'))) v.chop(1);
            return v;
        };
        // The equals sign is part of the prefix, so a longer key that merely begins the same way
        // does not match.
        if (line.startsWith(QLatin1String("PRETTY_NAME=")))
            OperatingSystem.Name = value();
        else if (line.startsWith(QLatin1String("VERSION_ID=")))
            OperatingSystem.Version = value();
    }
}

void SystemEnvironment::DetectMacInfo() {
    try {
        // If the shell cannot start, the output is empty, no line matches and the kernel's name
        // set earlier stays.
        applySwVers(ExecuteTerminalCommand(QStringLiteral("sw_vers")), OperatingSystem);
    } catch (...) {
    }
}

// Each field changes only when its line is present: "ProductName: macOS" sets the name to "macOS",
// and other lines are passed over.
void SystemEnvironment::applySwVers(const QString& output, OSInfo& os) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("ProductName:")))
            os.Name = secondField(line, QLatin1Char(':')).trimmed();
        else if (line.startsWith(QLatin1String("ProductVersion:")))
            os.Version = secondField(line, QLatin1Char(':')).trimmed();
    }
}

void SystemEnvironment::DetectRuntimeInfo() {
    // qVersion() reports the Qt library loaded at run time, which can be newer than the one
    // compiled against.
    Runtime.Framework = QStringLiteral("Qt %1 (%2)").arg(QString::fromLatin1(qVersion()), QSysInfo::buildAbi());
    Runtime.Version = QString::fromLatin1(qVersion());
}

// Maps Qt's architecture names to fixed spellings. Others just get a capital first letter, so
// "riscv64" becomes "Riscv64", and an empty name stays empty.
QString SystemEnvironment::architectureName(const QString& a) {
    if (a == QLatin1String("x86_64")) return QStringLiteral("X64");
    if (a == QLatin1String("i386")) return QStringLiteral("X86");
    if (a == QLatin1String("arm64")) return QStringLiteral("Arm64");
    if (a == QLatin1String("arm")) return QStringLiteral("Arm");
    if (a.isEmpty()) return a;
    return a.left(1).toUpper() + a.mid(1);
}

// Runs the command through bash and waits for it to end; -1 means no time limit, so a command that
// hangs blocks the caller. The exit code is not looked at: whatever was printed is returned, and a
// shell that cannot start gives an empty string.
QString SystemEnvironment::ExecuteTerminalCommand(const QString& command) {
    QProcess p;
    p.setProgram(QStringLiteral("/bin/bash"));
    p.setArguments({QStringLiteral("-c"), command});
    // Error output goes to this program's own error stream, so it cannot mix into the text that
    // callers parse.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted(-1)) return QString();
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// On Linux the result joins the first model name, the first serial and the number of processor
// lines without separators: "ACME 3000" with eight processors and no serial gives "ACME 30008".
// The text feeds the fingerprint, so any change to its form changes the identifier of existing
// machines.
QString SystemEnvironment::GetProcessorIdentifier() const {
#if defined(Q_OS_WIN)
    try {
        return windowsProcessorIdentifier();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Failed to get Windows CPU info: ") + QString::fromUtf8(ex.what()));
        return QStringLiteral("CPU_INFO_UNAVAILABLE");
    }
#elif defined(Q_OS_LINUX)
    const QString file = path(QStringLiteral("proc/cpuinfo"));
    if (!QFileInfo::exists(file)) return QStringLiteral("CPU_INFO_UNAVAILABLE");
    QFile f(file);
    // A missing file takes the fallback silently above; one that exists but cannot be opened is
    // also logged.
    if (!f.open(QIODevice::ReadOnly)) {
        Log::Warning(QStringLiteral("Failed to get Linux CPU info: ") + f.errorString());
        return QStringLiteral("CPU_INFO_UNAVAILABLE");
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString model;
    QString serial;
    int count = 0;
    bool haveModel = false;
    bool haveSerial = false;
    for (const QString& line : lines) {
        // The flag, not the text, marks the first match, so an empty first value is kept and later
        // processors do not replace it.
        if (!haveModel && line.startsWith(QLatin1String("model name"), Qt::CaseInsensitive)) {
            model = afterColon(line);
            haveModel = true;
        }
        if (!haveSerial && line.startsWith(QLatin1String("Serial"), Qt::CaseInsensitive)) {
            serial = afterColon(line);
            haveSerial = true;
        }
        if (line.startsWith(QLatin1String("processor"), Qt::CaseInsensitive)) ++count;
    }
    return model + serial + QString::number(count);
#elif defined(Q_OS_MACOS)
    try {
        return ExecuteTerminalCommand(QStringLiteral("sysctl -n machdep.cpu.brand_string")).trimmed() +
               ExecuteTerminalCommand(QStringLiteral("sysctl -n hw.ncpu")).trimmed();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Failed to get macOS CPU info: ") + QString::fromUtf8(ex.what()));
        return QStringLiteral("CPU_INFO_UNAVAILABLE");
    }
#else
    return QStringLiteral("UNSUPPORTED_PLATFORM");
#endif
}

QString SystemEnvironment::GetMotherboardIdentifier() const {
#if defined(Q_OS_WIN)
    try {
        return windowsBoardIdentifier();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Failed to get Windows motherboard info: ") + QString::fromUtf8(ex.what()));
        return QStringLiteral("MB_INFO_UNAVAILABLE");
    }
#elif defined(Q_OS_LINUX)
    QString id;
    // The values are joined in this fixed order. Vendor "ACME", board "X1" and product "Box" with
    // an unreadable serial give "ACMEX1Box"; reordering the names would change the fingerprint.
    for (const char* name : {"board_vendor", "board_name", "board_serial", "product_name"}) {
        const QString file = path(QStringLiteral("sys/class/dmi/id/") + QLatin1String(name));
        if (!QFileInfo::exists(file)) continue;
        bool ok = false;
        const QString text = readTrimmed(file, &ok);
        if (ok) id += text;  // board_serial is often root-only: skipped
    }
    // Reached with nothing collected when the DMI files are missing, empty or unreadable.
    return id.isEmpty() ? QStringLiteral("MB_INFO_UNAVAILABLE") : id;
#elif defined(Q_OS_MACOS)
    try {
        return ExecuteTerminalCommand(QStringLiteral("sysctl -n hw.model")).trimmed() +
               ExecuteTerminalCommand(QStringLiteral("system_profiler SPHardwareDataType | grep 'Serial Number' | cut -d: -f2"))
                   .trimmed();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Failed to get macOS motherboard info: ") + QString::fromUtf8(ex.what()));
        return QStringLiteral("MB_INFO_UNAVAILABLE");
    }
#else
    return QStringLiteral("UNSUPPORTED_PLATFORM");
#endif
}

// Reads one folder per network adapter below root. Missing files read as empty text, so an adapter
// without an operstate counts as down and one without a type as not Ethernet. Filtering is left to
// networkIdentifierFrom.
QList<NetAdapterFacts> SystemEnvironment::linuxAdapters(const QString& root) {
    QList<NetAdapterFacts> list;
    const QDir net(QDir(root).filePath(QStringLiteral("sys/class/net")));
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString dir = net.filePath(name);
        NetAdapterFacts a;
        a.name = name;
        // There is no separate description here, so the name fills both fields and the description
        // filters work on it too.
        a.description = name;
        a.mac = readTrimmed(dir + QStringLiteral("/address"));
        a.up = readTrimmed(dir + QStringLiteral("/operstate")) == QLatin1String("up");
        // ARPHRD_ETHER (1) covers wired and wireless Ethernet
        a.ethernetOrWifi = readTrimmed(dir + QStringLiteral("/type")) == QLatin1String("1");
        a.hardware = QFileInfo::exists(dir + QStringLiteral("/device"));
        list << a;
    }
    return list;
}

// Reduces the adapters to the addresses of real ones that are up at this moment, in one spelling
// and sorted. "0a:1b:2c:3d:4e:5f" and "02-00-00-00-00-01" give "020000000001-0A1B2C3D4E5F".
QString SystemEnvironment::networkIdentifierFrom(const QList<NetAdapterFacts>& adapters) {
    QStringList macs;
    for (const NetAdapterFacts& a : adapters) {
        // veth, docker0, virbr0 and their like are up Ethernet too, but come and go with
        // containers and virtual machines: only adapters backed by a device count
        if (!a.up || !a.ethernetOrWifi || !a.hardware) continue;
        auto has = [](const QString& text, const char* word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); };
        // VPN and TAP are looked for only in the description. The comparison ignores case, so on
        // Linux "tap0" is dropped as well, its description being its name.
        if (has(a.name, "Virtual") || has(a.description, "Virtual") || has(a.name, "VMware") || has(a.description, "VMware") ||
            has(a.description, "VPN") || has(a.description, "TAP"))
            continue;
        QString mac = a.mac.toUpper();
        mac.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        // Compared after the separators are gone, so an all-zero address is caught whether it was
        // written with colons or dashes.
        if (mac.isEmpty() || mac == QLatin1String("000000000000")) continue;
        macs << mac;
    }
    // Sorting makes the result independent of the order in which the system lists its adapters.
    std::sort(macs.begin(), macs.end());
    return macs.isEmpty() ? QStringLiteral("NET_INFO_UNAVAILABLE") : macs.join(QLatin1Char('-'));
}

QString SystemEnvironment::GetNetworkIdentifier() const {
    try {
#if defined(Q_OS_WIN)
        return networkIdentifierFrom(windowsAdapters());
#elif defined(Q_OS_MACOS)
        return networkIdentifierFrom(macAdapters());
#else
        return networkIdentifierFrom(linuxAdapters(m_sources.root));
#endif
    } catch (...) {
        // Whatever a platform reader throws ends here, so a network failure cannot stop the
        // constructor.
        return QStringLiteral("NET_INFO_UNAVAILABLE");
    }
}

// From build 22000 on the name is built from the edition and productName is ignored: "22631" with
// "Professional" gives "Windows 11 Pro". A lower build, or text that is no number, gives
// productName, or plain "Windows" when that is empty.
QString SystemEnvironment::windowsName(const QString& productName, const QString& build, const QString& editionId) {
    bool ok = false;
    const int number = build.toInt(&ok);
    if (!ok || number < 22000) return productName.isEmpty() ? QStringLiteral("Windows") : productName;
    QString edition = editionId;
    if (edition == QLatin1String("Professional"))
        edition = QStringLiteral("Pro");
    else if (edition == QLatin1String("ProfessionalWorkstation"))
        edition = QStringLiteral("Pro for Workstations");
    return edition.isEmpty() ? QStringLiteral("Windows 11") : QStringLiteral("Windows 11 ") + edition;
}

// An HMAC with MD5 over the UTF-8 text, written as 32 uppercase hexadecimal digits. The same text
// gives another value under another key, so results are comparable only where the key is the same.
QString SystemEnvironment::ComputeStableHash(const QString& text, const QByteArray& key) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray SystemEnvironment::machineKey(const QString& keyFile) {
    // 128 random bits kept as hexadecimal text, owner-only, like the pairing key
    return tv::remote::loadOrCreateKey(keyFile).toLatin1();
}

QString SystemEnvironment::GenerateFingerprint() const {
    // Three labelled lines, each ended by a newline. Labels, order and the last newline all enter
    // the hash, so altering one of them changes the identifier on machines that already have one.
    const QString text = QStringLiteral("CPU:") + GetProcessorIdentifier() + QLatin1Char('\n') + QStringLiteral("MB:") +
                         GetMotherboardIdentifier() + QLatin1Char('\n') + QStringLiteral("NET:") + GetNetworkIdentifier() +
                         QLatin1Char('\n');
    // A key file named in the sources wins over machid.key in the data folder.
    const QString keyFile = m_sources.keyFile.isEmpty() ? QDir(commonFuns::DataFolder()).filePath(QStringLiteral("machid.key"))
                                                        : m_sources.keyFile;
    QByteArray key = machineKey(keyFile);
    if (key.isEmpty()) {
        // without a stored key the identifier changes from run to run rather than becoming
        // a plain digest anyone can recompute
        key = QByteArray(32, Qt::Uninitialized);
        // generate() fills whole 32-bit words up to the end pointer, so the size must be a
        // multiple of four; 32 bytes are eight words. The array starts uninitialized and is filled
        // completely here before use.
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                             reinterpret_cast<quint32*>(key.data() + key.size()));
    }
    return ComputeStableHash(text, key);
}
