// Windows readers of SystemEnvironment: the registry's description of the system, its
// processor and its BIOS, and the network adapters with their descriptions. Built on
// Windows only.

#include "reporting/SystemEnvironment.h"

#include <QByteArray>
#include <QOperatingSystemVersion>
#include <QThread>

#include <optional>
#include <stdexcept>
#include <vector>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace {

// One opened key of the local-machine hive, closed on every path.
class RegKey {
public:
    explicit RegKey(const wchar_t* path) {
        // The 64-bit view is asked for explicitly, so a 32-bit build reads the same keys instead
        // of the redirected ones. A failed open is only remembered in m_ok; callers ask ok(), and
        // text() then returns nothing.
        m_ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &m_key) == ERROR_SUCCESS;
    }
    ~RegKey() {
        if (m_ok) RegCloseKey(m_key);
    }
    // A copy would hold the same handle, and both destructors would close it.
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    bool ok() const { return m_ok; }

    // The value as text (strings as they are, numbers in decimal); none when missing.
    std::optional<QString> text(const wchar_t* name) const {
        if (!m_ok) return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        // The first query fetches only the size, the second the data. If the value grows in
        // between, the second fails and the value counts as missing.
        if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        // Registry strings may be stored without a terminator, so one zeroed character is added:
        // "10" stored as 4 bytes gets a 6-byte buffer whose last two bytes end the string.
        std::vector<BYTE> data(size + sizeof(wchar_t), 0);
        if (RegQueryValueExW(m_key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()));
        case REG_MULTI_SZ:  // the first string
            // The conversion stops at the first terminator, which is where the first string of the
            // list ends.
            return QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()));
        case REG_DWORD:
            return QString::number(*reinterpret_cast<const DWORD*>(data.data()));
        case REG_QWORD:
            return QString::number(*reinterpret_cast<const unsigned long long*>(data.data()));
        default:
            // Other types become lower-case hexadecimal of exactly the bytes read, without the
            // added zeros: 0A FF gives "0aff".
            return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data.data()), int(size)).toHex());
        }
    }

private:
    HKEY m_key = nullptr;
    bool m_ok = false;
};

QString dottedVersion() {
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    return QStringLiteral("%1.%2.%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion());
}

}  // namespace

void SystemEnvironment::windowsOsInfo(OSInfo& os) {
    try {
        const RegKey key(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
        if (!key.ok()) throw std::runtime_error("CurrentVersion key cannot be opened");
        const QString product = key.text(L"ProductName").value_or(QStringLiteral("Windows"));
        // DisplayVersion is a release label such as "23H2", not a dotted number, so Version can
        // take either form.
        os.Version = key.text(L"DisplayVersion").value_or(dottedVersion());
        const QString build = key.text(L"CurrentBuildNumber").value_or(QStringLiteral("0"));
        os.Name = windowsName(product, build, key.text(L"EditionID").value_or(QString()));
    } catch (...) {
        // Name is not assigned on this path and keeps what the caller had in it.
        os.Version = dottedVersion();
    }
}

QString SystemEnvironment::windowsProcessorIdentifier() {
    const RegKey key(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    if (!key.ok()) return QStringLiteral("CPU-UNKNOWN");
    // The parts are joined without separators and a missing value adds nothing. Order and content
    // feed the machine identifier, so changing either changes the identifier of existing
    // computers; so does a different thread count.
    return key.text(L"ProcessorNameString").value_or(QString()) + key.text(L"Identifier").value_or(QString()) +
           key.text(L"VendorIdentifier").value_or(QString()) + QString::number(QThread::idealThreadCount());
}

QString SystemEnvironment::windowsBoardIdentifier() {
    const RegKey key(L"HARDWARE\\DESCRIPTION\\System\\BIOS");
    // The fixed text is used only when the key cannot be opened. An open key without any of the
    // four values gives an empty string.
    if (!key.ok()) return QStringLiteral("MB_INFO_UNAVAILABLE");
    return key.text(L"BIOSVendor").value_or(QString()) + key.text(L"BIOSVersion").value_or(QString()) +
           key.text(L"SystemManufacturer").value_or(QString()) + key.text(L"SystemProductName").value_or(QString());
}

QList<NetAdapterFacts> SystemEnvironment::windowsAdapters() {
    ULONG size = 16 * 1024;
    std::vector<BYTE> buffer;
    // Starting from the overflow code lets the loop run its first attempt. When the buffer is too
    // small, the call puts the needed size into size and the next round resizes to it. Adapters
    // may appear between rounds, hence more than one retry, but at most four attempts.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) throw std::runtime_error("GetAdaptersAddresses failed");
    QList<NetAdapterFacts> list;
    // The entries and their strings lie inside buffer, linked by Next, so buffer must stay
    // unchanged until the loop ends; the QStrings are copies.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        NetAdapterFacts f;
        f.name = QString::fromWCharArray(a->FriendlyName);
        f.description = QString::fromWCharArray(a->Description);
        QString mac;
        // Two digits per byte without separators: 00 1A 2B becomes "001a2b". An adapter without a
        // hardware address gets an empty text.
        for (ULONG i = 0; i < a->PhysicalAddressLength; ++i) mac += QStringLiteral("%1").arg(a->PhysicalAddress[i], 2, 16, QLatin1Char('0'));
        f.mac = mac;
        f.up = a->OperStatus == IfOperStatusUp;
        f.ethernetOrWifi = a->IfType == IF_TYPE_ETHERNET_CSMACD || a->IfType == IF_TYPE_IEEE80211;
        // the system's own virtual adapters (Hyper-V switches and the like) are told apart by
        // their descriptions, which the shared name rules look at
        f.hardware = true;
        list << f;
    }
    return list;
}
