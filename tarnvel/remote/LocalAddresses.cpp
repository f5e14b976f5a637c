// The machine's IPv4 addresses a phone can reach: every address of the interfaces that
// are up, and those of interfaces that are not virtual (VMs, VPNs, containers, tunnels).

#include "WebServer.h"

#include "base/ExceptionText.h"
#include "base/Log.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPromise>

#include <memory>

namespace {

// Guards the two lists and the g_ready pointer below. It is not recursive, so nothing that may
// call back into this class should run while it is held.
QMutex g_lock;
QStringList g_all;        // in the order found
QStringList g_physical;
// Started but unfinished from the beginning, so a caller that asks before the first search gets a
// future that waits for it.
std::shared_ptr<QPromise<bool>> g_ready = [] {
    auto p = std::make_shared<QPromise<bool>>();
    p->start();
    return p;
}();

QStringList reversed(const QStringList& list) {
    QStringList out;
    out.reserve(list.size());
    for (auto it = list.crbegin(); it != list.crend(); ++it) out << *it;
    return out;
}

// Text that does not parse as an address counts as not loopback.
bool isLoopbackText(const QString& text) {
    QHostAddress a;
    return a.setAddress(text) && a.isLoopback();
}

NetAdapterInfo describe(const QNetworkInterface& ni) {
    NetAdapterInfo info;
    info.name = ni.name();
    info.description = ni.humanReadableName();
    info.mac = ni.hardwareAddress();
    info.up = ni.flags().testFlag(QNetworkInterface::IsUp);
    // Loopback is tested first, so an interface that is also point-to-point keeps that kind. One
    // that matches neither test keeps the default kind.
    if (ni.type() == QNetworkInterface::Loopback || ni.flags().testFlag(QNetworkInterface::IsLoopBack))
        info.kind = NetAdapterInfo::Kind::Loopback;
    else if (ni.type() == QNetworkInterface::Virtual || ni.flags().testFlag(QNetworkInterface::IsPointToPoint))
        info.kind = NetAdapterInfo::Kind::Tunnel;
    for (const QNetworkAddressEntry& e : ni.addressEntries()) {
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            info.ipv4 << e.ip().toString();
        else
            info.ipv6 << e.ip().toString();
    }
    return info;
}

}  // namespace

// One match is enough: a word in the description, a pattern in the name, a hardware address
// prefix, or the kind set by describe().
bool WebServer::IsVirtualAdapter(const NetAdapterInfo& adapter) {
    static const char* const descriptionWords[] = {"vmware", "virtual", "virtualbox", "hyper-v", "vpn",
                                                   "docker", "wswan",   "parallels",  "vethernet"};
    const QString description = adapter.description.toLower();
    for (const char* w : descriptionWords)
        if (description.contains(QLatin1String(w))) return true;
    const QString name = adapter.name.toLower();
    if (name.contains(QLatin1String("veth")) || name.contains(QLatin1String("vmnet")) ||
        name.contains(QLatin1String("vboxnet")) || name.startsWith(QLatin1String("vnic")) ||
        name.startsWith(QLatin1String("docker")) || name.contains(QLatin1String("virtual")))
        return true;
    // Separators go and letters are raised so that one form fits the table: "00-50-56-ab-cd-ef"
    // becomes "005056ABCDEF" and matches "005056".
    QString mac = adapter.mac.toUpper();
    mac.remove(QLatin1Char(':'));
    mac.remove(QLatin1Char('-'));
    static const char* const vendors[] = {"005056", "000C29", "000569", "080027", "00155D"};
    for (const char* v : vendors)
        if (mac.startsWith(QLatin1String(v))) return true;
    return adapter.kind == NetAdapterInfo::Kind::Tunnel || adapter.kind == NetAdapterInfo::Kind::Loopback;
}

void WebServer::GetAllLocalIPAddressesFrom(const QList<NetAdapterInfo>& adapters) {
    {
        QMutexLocker lock(&g_lock);
        // A finished promise belongs to an earlier search, so a new one is made for this search.
        // An unfinished one is kept, because callers may already be waiting on its future.
        if (g_ready->future().isFinished()) {
            g_ready = std::make_shared<QPromise<bool>>();
            g_ready->start();
        }
        g_all.clear();
        g_physical.clear();
    }
    try {
        QStringList all;
        QStringList physical;
        for (const NetAdapterInfo& a : adapters) {
            if (!a.up) continue;
            const bool isVirtual = IsVirtualAdapter(a);
            for (const QString& ip : a.ipv4) {
                // Loopback addresses are of no use to a phone.
                if (ip.isEmpty() || isLoopbackText(ip)) continue;
                if (!all.contains(ip)) all << ip;
                // Checked apart from `all`, so an address first met on a virtual adapter still
                // counts as physical when a real one has it too.
                if (!isVirtual && !physical.contains(ip)) physical << ip;
            }
        }
        QMutexLocker lock(&g_lock);
        g_all = all;
        g_physical = physical;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("GetAllLocalIPAddressesAsync: ") + tv::exceptionFullText(ex));
    }
    std::shared_ptr<QPromise<bool>> ready;
    {
        QMutexLocker lock(&g_lock);
        ready = g_ready;
    }
    // Finished outside the lock, since a continuation may run right here and call AllAddresses(),
    // which takes the same lock. This is reached after a logged exception as well, so waiters are
    // released with empty lists.
    if (!ready->future().isFinished()) {
        ready->addResult(true);
        ready->finish();
    }
    emit events()->AddressesReady();
}

// The search runs on the calling thread before this returns, and the future is already finished.
// If listing the interfaces throws, those gathered so far are still used.
QFuture<void> WebServer::GetAllLocalIPAddressesAsync() {
    QList<NetAdapterInfo> adapters;
    try {
        for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) adapters << describe(ni);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("GetAllLocalIPAddressesAsync: ") + tv::exceptionFullText(ex));
    }
    GetAllLocalIPAddressesFrom(adapters);
    return QtFuture::makeReadyFuture();
}

QStringList WebServer::AllAddresses() {
    QMutexLocker lock(&g_lock);
    // The address found last comes first.
    return reversed(g_all);
}

QStringList WebServer::PhysicalAddresses() {
    QMutexLocker lock(&g_lock);
    return reversed(g_physical);
}

QFuture<bool> WebServer::AddressesReady() {
    QMutexLocker lock(&g_lock);
    // The future belongs to the search current at this moment; ask again after a later search
    // starts.
    return g_ready->future();
}
