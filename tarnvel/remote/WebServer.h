#pragma once
// The built-in remote-control server: one HTTP listener on one port of every interface,
// with the WebSocket endpoint "/ws" for the remote page and the office add-ins and a GET
// handler that serves the unpacked web root. The class also prepares the web root
// (WebRoot.cpp) and lists the machine's IPv4 addresses (LocalAddresses.cpp).
//
// Threads: the server runs on a thread of its own. The module hooks (connect, close,
// message) run there and raise their events there, unmarshalled. Sends from any thread
// are queued to that thread in the order they arrive, so frames never interleave.
//
// Who gets in: a peer on the loopback address without an Origin or from a page of this
// server always; any other peer, and a browser on this machine showing another page,
// only with the pairing key in the upgrade's query ("/ws?key=..."). An upgrade whose
// Origin names a foreign host is closed with 1008 before it enters the client table or
// raises anything.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

class QWebSocket;

// One text frame a WebSocket client sent.
struct SocketMessageArgs {
    QString Message;                                    // the frame's text, decoded from UTF-8
    QString RemoteAddress = QStringLiteral("unknown");  // the client's end point ("address:port")
};

// A WebSocket client was registered after connecting (State 1) or removed after disconnecting (State 2).
struct SocketConnectOrClosedArgs {
    QString RemoteAddress = QStringLiteral("unknown");
    qint32 State = 0;
};

// The server's process-wide events. Raised on the thread that notices the change: the
// server's thread for messages and connections, the starting or stopping thread for the
// server state. Connect with Qt::DirectConnection to run on that thread, or queued.
class WebServerEvents : public QObject {
    Q_OBJECT
signals:
    void SocketMessageReceived(const SocketMessageArgs& e);
    void SocketConnectOrClosed(const SocketConnectOrClosedArgs& e);
    void ServerStateChanged(bool running);
    // Raised each time GetAllLocalIPAddressesAsync has finished (see AddressesReady()).
    void AddressesReady();
};

// One network interface as the address lists see it.
struct NetAdapterInfo {
    enum class Kind { Other, Loopback, Tunnel };
    QString name;          // e.g. "wlan0"
    QString description;   // the human-readable name (the same as name on Linux)
    QString mac;           // hardware address in any notation, empty when none
    Kind kind = Kind::Other;
    bool up = false;
    QStringList ipv4;      // IPv4 addresses in dotted notation
    QStringList ipv6;      // other addresses, never listed
};

class WebServer {
public:
    static WebServerEvents* events();

    // ---- Server life ----
    // Starts the server on every interface at the port: 0 started, -30 the port was not
    // released within 3000 ms, otherwise an error code (errno-style) or -1. Starting a
    // running server restarts it. The work runs off the caller's thread.
    static QFuture<int> Start(int port);
    // Stops a running server: true when one was stopped, false when none ran (no event)
    // or stopping failed. The returned task is complete when Stop returns.
    static QFuture<bool> Stop();
    static bool IsRunning();
    static bool isRunning() { return IsRunning(); }
    // The port of the running server, 0 when stopped.
    static int RunningPort();
    // 0 after a successful start; the code of the last failed start or run failure.
    static int LastErrorCode();
    // True when a listener cannot be bound to 127.0.0.1 at the port.
    static bool IsPortInUse(int port);
    // Polls IsPortInUse every 100 ms until the port is free (true) or timeoutMs passed (false);
    // a stop request ends the wait early (false).
    static bool WaitForPortReleasedAsync(int port, int timeoutMs, std::stop_token stop = {});

    // ---- Sending ----
    // Sends one text frame to the target, or to every connected client when target is
    // null. An empty text sends nothing. The task completes once the frame was handed to
    // every client's socket; send failures are logged and absorbed.
    static QFuture<void> SendTextMessage(const QString& text, QWebSocket* target = nullptr);
    // Sends one text frame to every connected client as SendTextMessage with no target
    // does, to the client at the end point `first` (as SocketMessageArgs gives it) before
    // the others: the reply to a command reaches its sender without waiting for the rest
    // of the table. The others follow in connection order, as do all without `first`.
    static QFuture<void> SendTextMessageToAll(const QString& text, const QString& first);
    // Number of clients in the client table.
    static int ClientCount();

    // ---- Pairing ----
    // The pairing key (32 hexadecimal digits, 128 random bits) kept in the data folder in
    // a file only the user may read; made on first use. Never logged.
    static QString PairingKey();
    // "http://" + address + ":" + port + "/#key=" + PairingKey(): the link a phone opens.
    static QString BuildWebLink(const QString& address, int port);
    // The same without the key: what the user reads as the server's address.
    static QString BuildPlainLink(const QString& address, int port);

    // ---- Web root (WebRoot.cpp) ----
    // The folder "WebRoot" of the data folder.
    static QString WebRootPath();
    // Unpacks the built-in archive when the web root is missing or of another version,
    // then writes config.js and the localized page. False when unpacking failed.
    static bool ReadyWebServerResources(const QString& address, int port);
    // Unpacks a ZIP archive (a resource path or a file) into folder. Every entry name is
    // checked before anything is written; each file is written through a temp file and
    // renamed. False on any failure.
    static bool ExtractEmbeddedZip(const QString& asset, const QString& folder);
    // Writes config.js from configTMP.js with the address (an IP literal, else empty) and port.
    static void updateNetCfg(const QString& address, int port);
    // Writes index_<LanguageSel>.html from indexTMP.html with the localized texts.
    static void GenerateRemoteHtmlWithLanSel();
    // The widget side shows messages to the user through this hook (e.g. the network
    // update error); without one they are only logged.
    static void setMessageHook(std::function<void(const QString& text)> hook);
    // Resource path of the built-in archive.
    static QString EmbeddedArchivePath();

    // ---- HTTP (HttpFileServing.cpp) ----
    // The media type for a path's extension (no charset).
    static QString GetContentType(const QString& path);
    // The file a GET request's path (escaped form, as sent) is answered with, or an empty
    // text for the 404 page. languageCode picks the page for "/".
    static QString ResolveRequestPath(const QString& urlPath, const QString& languageCode);
    // The body of the 404 page.
    static QByteArray NotFoundBody();

    // ---- Local addresses (LocalAddresses.cpp) ----
    // Refreshes AllAddresses and PhysicalAddresses from the system's interfaces and
    // completes AddressesReady(). Runs to the end on the caller's thread.
    static QFuture<void> GetAllLocalIPAddressesAsync();
    // The same from a given interface table (tests).
    static void GetAllLocalIPAddressesFrom(const QList<NetAdapterInfo>& adapters);
    // Snapshots, the address found last first.
    static QStringList AllAddresses();
    static QStringList PhysicalAddresses();
    // Completes (with true) when the running or last enumeration has finished.
    static QFuture<bool> AddressesReady();
    static bool IsVirtualAdapter(const NetAdapterInfo& adapter);
};
