#pragma once
// The built-in HTTP and WebSocket server, as the rest of the program sees it.
//
// For now this is a recording stand-in: it serves nothing, and every frame handed
// to SendTextMessage is kept (and logged) so the timing engine and the shell can
// be driven and checked without a network.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

class QWebSocket;

// One text frame a WebSocket client sent.
struct SocketMessageArgs {
    QString Message;                          // the frame's text, decoded from UTF-8
    QString RemoteAddress = QStringLiteral("unknown");  // the client's end point
};

// A WebSocket client was registered after connecting (State 1) or removed after disconnecting (State 2).
struct SocketConnectOrClosedArgs {
    QString RemoteAddress = QStringLiteral("unknown");
    qint32 State = 0;
};

// The server's process-wide events, raised on the server's pool threads.
class WebServerEvents : public QObject {
    Q_OBJECT
signals:
    void SocketMessageReceived(const SocketMessageArgs& e);
    void SocketConnectOrClosed(const SocketConnectOrClosedArgs& e);
    void ServerStateChanged(bool running);
    // The one-shot signal completed by GetAllLocalIPAddressesAsync.
    void AddressesReady();
};

class WebServer {
public:
    static WebServerEvents* events();

    // Makes sure the web root holds the remote page and its generated files; true when ready.
    static bool ReadyWebServerResources(const QString& address, int port);
    // Starts the server on every interface at the port: 0 started, -30 port not released,
    // otherwise an error code or -1.
    static QFuture<int> Start(int port);
    // Stops a running server; the returned task is already complete.
    static QFuture<void> Stop();
    // Lists the local IPv4 addresses of the interfaces that are up and completes AddressesReady.
    static QFuture<void> GetAllLocalIPAddressesAsync();
    // Sends one text frame to the target, or to every connected client when target is null.
    // An empty text sends nothing.
    static QFuture<void> SendTextMessage(const QString& text, QWebSocket* target = nullptr);

    static bool IsRunning();
    static QStringList LocalIPAddresses();

    // Frames handed to SendTextMessage so far, oldest first (stand-in only).
    static QStringList SentFrames();
    static void ClearSentFrames();
};
