#include "remote/ui/RemoteServerAccess.h"

#include "remote/FireWallHelper.h"
#include "remote/WebServer.h"

RemoteServerAccess RemoteServerAccess::real() {
    RemoteServerAccess a;
    a.allAddresses = [] { return WebServer::LocalIPAddresses(); };
    a.physicalAddresses = [] { return WebServer::LocalIPAddresses(); };
    a.addressesReady = [] { return QtFuture::makeReadyFuture(true); };
    a.refreshAddresses = [] { WebServer::GetAllLocalIPAddressesAsync(); };
    a.isRunning = [] { return WebServer::IsRunning(); };
    a.start = [](int port) { return WebServer::Start(port); };
    a.stop = [] {
        const bool was = WebServer::IsRunning();
        WebServer::Stop();
        return QtFuture::makeReadyFuture(was);
    };
    a.readyResources = [](const QString& address, int port) { return WebServer::ReadyWebServerResources(address, port); };
    a.updateNetCfg = [](const QString&, int) {};
    a.webLink = [](const QString& address, int port) {
        return QStringLiteral("http://%1:%2/#key=").arg(address).arg(port);
    };
    a.allowFirewall = [](int port, const QString& rule) { return FireWallHelper::AllowAsync(port, rule); };
    return a;
}
