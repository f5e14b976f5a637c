#include "WebServer.h"

#include "base/Log.h"

#include <QNetworkInterface>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QStringList g_sent;
QStringList g_addresses;
bool g_running = false;
}  // namespace

WebServerEvents* WebServer::events() {
    static WebServerEvents* e = new WebServerEvents;
    return e;
}

bool WebServer::ReadyWebServerResources(const QString& address, int port) {
    Log::Information(QStringLiteral("[WebServer] web root not built yet (address %1, port %2)").arg(address).arg(port));
    return false;
}

QFuture<int> WebServer::Start(int port) {
    Log::Information(QStringLiteral("[WebServer] stand-in: no server started on port %1").arg(port));
    return QtFuture::makeReadyFuture(-1);
}

QFuture<void> WebServer::Stop() {
    bool wasRunning = false;
    {
        QMutexLocker lock(&g_mutex);
        wasRunning = g_running;
        g_running = false;
    }
    if (wasRunning) {
        emit events()->ServerStateChanged(false);
        Log::Information(QStringLiteral("WebServer stopped"));
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> WebServer::GetAllLocalIPAddressesAsync() {
    QStringList list;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        if (!(ni.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& a : ni.addressEntries()) {
            if (a.ip().protocol() == QAbstractSocket::IPv4Protocol) list << a.ip().toString();
        }
    }
    {
        QMutexLocker lock(&g_mutex);
        g_addresses = list;
    }
    emit events()->AddressesReady();
    return QtFuture::makeReadyFuture();
}

QFuture<void> WebServer::SendTextMessage(const QString& text, QWebSocket* target) {
    if (text.isEmpty()) return QtFuture::makeReadyFuture();
    {
        QMutexLocker lock(&g_mutex);
        g_sent << text;
    }
    Log::Debug(QStringLiteral("[WebServer] frame to %1: %2")
                   .arg(target ? QStringLiteral("one client") : QStringLiteral("all clients"), text));
    return QtFuture::makeReadyFuture();
}

bool WebServer::IsRunning() {
    QMutexLocker lock(&g_mutex);
    return g_running;
}

QStringList WebServer::LocalIPAddresses() {
    QMutexLocker lock(&g_mutex);
    return g_addresses;
}

QStringList WebServer::SentFrames() {
    QMutexLocker lock(&g_mutex);
    return g_sent;
}

void WebServer::ClearSentFrames() {
    QMutexLocker lock(&g_mutex);
    g_sent.clear();
}
