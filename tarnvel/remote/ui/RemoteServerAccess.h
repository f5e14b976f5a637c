#pragma once
// What the remote-control dialog uses of the web server and the firewall helper, as one set
// of functions: the program fills it from WebServer and FireWallHelper (real()); tests hand
// in their own to drive start results, address lists and firewall answers.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>

struct RemoteServerAccess {
    std::function<QStringList()> allAddresses;
    std::function<QStringList()> physicalAddresses;
    // Completes when the running or last address enumeration has finished.
    std::function<QFuture<bool>()> addressesReady;
    // Re-enumerates the addresses (runs to the end on the caller's thread).
    std::function<void()> refreshAddresses;
    std::function<bool()> isRunning;
    std::function<QFuture<int>(int port)> start;
    std::function<QFuture<bool>()> stop;
    std::function<bool(const QString& address, int port)> readyResources;
    // Rewrites the web root's config.js with the address and port (never the key).
    std::function<void(const QString& address, int port)> updateNetCfg;
    // The link a phone opens, pairing key included.
    std::function<QString(const QString& address, int port)> webLink;
    std::function<QFuture<bool>(int port, const QString& ruleName)> allowFirewall;

    // The program's own: WebServer and FireWallHelper.
    static RemoteServerAccess real();
};
