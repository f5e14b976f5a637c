// macOS reader of SystemEnvironment: the network interfaces with their link-layer
// addresses (the name, version, processor and model come from sw_vers and sysctl, which
// the portable part runs). Built on macOS only.

#include "reporting/SystemEnvironment.h"

#include <stdexcept>

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <net/if_types.h>
#include <sys/socket.h>

QList<NetAdapterFacts> SystemEnvironment::macAdapters() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) throw std::runtime_error("getifaddrs failed");
    QList<NetAdapterFacts> list;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_LINK) continue;
        const auto* link = reinterpret_cast<const sockaddr_dl*>(a->ifa_addr);
        NetAdapterFacts f;
        f.name = QString::fromUtf8(a->ifa_name);
        f.description = f.name;
        const auto* bytes = reinterpret_cast<const unsigned char*>(LLADDR(link));
        QString mac;
        for (int i = 0; i < link->sdl_alen; ++i) mac += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
        f.mac = mac;
        f.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        // wired and wireless interfaces are both of the Ethernet type here
        f.ethernetOrWifi = link->sdl_type == IFT_ETHER;
        f.hardware = true;
        list << f;
    }
    ::freeifaddrs(all);
    return list;
}
