#pragma once
// What a problem report says about the computer: the operating system's name, version and
// architecture, the runtime, and a machine identifier that stays the same from run to run.
// All detection runs in the constructor. The identifier is a keyed digest: the key is random
// bytes made once in the data folder (machid.key, owner-only), so the processor, board and
// adapter texts it is built from cannot be found again by hashing guesses.

#include <QByteArray>
#include <QList>
#include <QString>

struct OSInfo {
    QString Name;
    QString Version = QStringLiteral("0.0.0");
    QString Architecture;
};

struct RuntimeInfo {
    QString Framework;
    QString Version;
};

// One network interface as the identifier sees it.
struct NetAdapterFacts {
    QString name;
    QString description;
    QString mac;            // any notation
    bool up = false;
    bool ethernetOrWifi = false;
    bool hardware = false;  // backed by a device (Linux: /sys/class/net/<name>/device exists)
};

class SystemEnvironment {
public:
    // Where the Linux readers look and where the key lives; tests point them at fixtures.
    struct Sources {
        QString root = QStringLiteral("/");  // holds etc/os-release, proc/cpuinfo, sys/class/dmi/id, sys/class/net
        QString keyFile;                     // empty: machid.key in the data folder
    };

    SystemEnvironment();
    explicit SystemEnvironment(const Sources& sources);

    OSInfo OperatingSystem;
    RuntimeInfo Runtime;
    QString EnvironmentFingerprint;  // 32 upper-case hexadecimal digits

    // Runs the command through /bin/bash -c and returns its standard output ("" on failure).
    static QString ExecuteTerminalCommand(const QString& command);

    QString GetProcessorIdentifier() const;
    QString GetMotherboardIdentifier() const;
    QString GetNetworkIdentifier() const;
    // The keyed MD5 digest of the text as 32 upper-case hexadecimal digits.
    static QString ComputeStableHash(const QString& text, const QByteArray& key);
    QString GenerateFingerprint() const;

    // ---- Portable pieces, tested on their own ----
    // The adapter part of the identifier: qualifying hardware addresses, sorted, joined by "-".
    static QString networkIdentifierFrom(const QList<NetAdapterFacts>& adapters);
    // The Linux interfaces under root/sys/class/net.
    static QList<NetAdapterFacts> linuxAdapters(const QString& root);
    // The Windows name from the registry's values (build 22000 and later is Windows 11).
    static QString windowsName(const QString& productName, const QString& build, const QString& editionId);
    // The short architecture name (X86, X64, Arm, Arm64, ...) of Qt's CPU architecture text.
    static QString architectureName(const QString& qtArchitecture);
    // The key of the identifier: read from keyFile, made (128 random bits, mode 0600) when
    // missing. Empty when it can be neither read nor made.
    static QByteArray machineKey(const QString& keyFile);
    // macOS: name and version from the output of sw_vers (a later line wins).
    static void applySwVers(const QString& output, OSInfo& os);

    // ---- The readers of other systems, in their own folders (macos/, win/) ----
    // Windows: the registry's CurrentVersion key (name, version) and its processor and BIOS
    // keys, and the adapters with their descriptions.
    static void windowsOsInfo(OSInfo& os);
    static QString windowsProcessorIdentifier();
    static QString windowsBoardIdentifier();
    static QList<NetAdapterFacts> windowsAdapters();
    // macOS: the interfaces with their link-layer addresses.
    static QList<NetAdapterFacts> macAdapters();

private:
    void DetectOSInfo();
    void DetectLinuxInfo();
    void DetectMacInfo();
    void DetectRuntimeInfo();
    QString path(const QString& relative) const;

    Sources m_sources;
};
