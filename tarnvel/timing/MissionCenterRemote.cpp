// Remote commands of the web server's clients. Not built yet: the handlers only log
// what arrives, so the engine can already be subscribed to the server.

#include "MissionCenter.h"

#include "remote/WebServer.h"
#include "base/Log.h"

void MissionCenter::WebServer_SocketMessReceived(const SocketMessageArgs& e) {
    Log::Information(QStringLiteral("[MissionCenter] remote commands not built yet; ignored from %1: %2")
                         .arg(e.RemoteAddress, e.Message));
}

void MissionCenter::WebServer_SocketConnectOrClosed(const SocketConnectOrClosedArgs& e) {
    Log::Information(QStringLiteral("[MissionCenter] remote client %1 %2 (no state pushed yet)")
                         .arg(e.RemoteAddress, e.State == 1 ? QStringLiteral("connected") : QStringLiteral("closed")));
}
