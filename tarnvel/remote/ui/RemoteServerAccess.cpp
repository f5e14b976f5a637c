/*
 * Forwards each member of the dialog's function set straight to the web server or the firewall
 * helper, so every call asks the live server at that moment and no address, port or running state
 * is kept here.
 */
#include "remote/ui/RemoteServerAccess.h"

#include "remote/FireWallHelper.h"
#include "remote/WebServer.h"

// Calling an empty std::function throws std::bad_function_call, so a member added to the struct
// needs its own line here.
RemoteServerAccess RemoteServerAccess::real() {
    RemoteServerAccess a;
    a.allAddresses = [] { return WebServer::AllAddresses(); };
    a.physicalAddresses = [] { return WebServer::PhysicalAddresses(); };
    a.addressesReady = [] { return WebServer::AddressesReady(); };
    a.refreshAddresses = [] { WebServer::GetAllLocalIPAddressesAsync(); };
    a.isRunning = [] { return WebServer::IsRunning(); };
    a.start = [](int port) { return WebServer::Start(port); };
    a.stop = [] { return WebServer::Stop(); };
    a.readyResources = [](const QString& address, int port) { return WebServer::ReadyWebServerResources(address, port); };
    a.updateNetCfg = [](const QString& address, int port) { WebServer::updateNetCfg(address, port); };
    a.webLink = [](const QString& address, int port) { return WebServer::BuildWebLink(address, port); };
    a.allowFirewall = [](int port, const QString& rule) { return FireWallHelper::AllowAsync(port, rule); };
    return a;
}
