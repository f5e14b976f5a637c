#include "WebServer.h"

#include "ConnectionGuard.h"
#include "LogLimiter.h"
#include "QtMessageLimit.h"
#include "RemoteAccess.h"
#include "WebServerInternal.h"

#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPointer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tv::remote::ConnectionGuard;
using tv::remote::ConnectionTable;
using tv::remote::UpgradeVerdict;
using tv::remote::admitAnswerFile;
using tv::remote::endPointText;
using tv::remote::kMaxConnections;
using tv::remote::kMaxConnectionsPerPeer;
using tv::remote::kMaxOverCapPerPeer;
using tv::remote::kMaxRequestHead;
using tv::remote::kMaxUnsent;

namespace {

constexpr quint64 kMaxIncomingMessage = 64 * 1024;   // larger messages are closed with 1009
constexpr int kPortWaitMs = 3000;
constexpr auto kProbation = 500ms;

// One connected client, as the client table keeps it.
struct ClientInfo {
    QWebSocket* Context = nullptr;
    QString RemoteAddress;
    QDateTime LastActive;
};

// The client table: written on the server's thread, read for snapshots from anywhere.
QMutex g_clientsLock;
QHash<QString, ClientInfo> g_clients;
QList<QString> g_clientOrder;   // ids in connection order, so broadcasts go out in a stable order

void clearClients() {
    QMutexLocker lock(&g_clientsLock);
    g_clients.clear();
    g_clientOrder.clear();
}

QList<ClientInfo> clientSnapshot() {
    QMutexLocker lock(&g_clientsLock);
    QList<ClientInfo> list;
    list.reserve(g_clientOrder.size());
    for (const QString& id : g_clientOrder) list << g_clients.value(id);
    return list;
}

int errorCodeOf(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    default: return -1;
    }
}

// A failure with the error code that LastErrorCode reports.
class ServerFailure : public std::runtime_error {
public:
    ServerFailure(const QString& message, int code) : std::runtime_error(message.toStdString()), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

int codeOf(const std::exception& ex) {
    if (auto* f = dynamic_cast<const ServerFailure*>(&ex)) return f->code();
    return -1;
}

// Sends one frame to one client when its connection is open (server thread only). A
// client whose unsent data passes the limit has stopped reading and is dropped.
// The frame goes to the kernel at once (flush): a broadcast to many clients would
// otherwise wait for one write notification per socket on the next pass of the loop.
void SafeSendAsync(QWebSocket* ws, const QString& text, qint64 utf8Size, const QString& address) {
    if (!ws || ws->state() != QAbstractSocket::ConnectedState) return;
    const qint64 sent = ws->sendTextMessage(text);
    if (sent < utf8Size) {
        Log::Warning(QStringLiteral("WebSocket 发送失败 (") + address + QStringLiteral("): ") + ws->errorString());
        return;
    }
    ws->flush();
    if (ws->bytesToWrite() > kMaxUnsent) {
        Log::Warning(QStringLiteral("WebSocket 发送失败 (") + address +
                     QStringLiteral("): the client does not read; connection dropped"));
        ws->abort();
    }
}

// Descriptors the listener never takes: a connection whose descriptor number reaches the
// limit minus this is closed at once, so threads, files, the X connection and sound
// always find one.
constexpr rlim_t kDescriptorReserve = 128;
constexpr auto kAcceptRetry = 1s;

rlim_t softDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return files.rlim_cur;
}

// Accepts connections within the limits above, each with its guard; replies are small
// frames that must leave at once, so no Nagle delay. A full table makes room by closing
// its longest idle connection that is neither a paired client nor answering, so a phone
// always gets in while strangers only hold HTTP connections. A resource error pauses
// accepting for a second instead of failing the accept again at once.
class GuardedTcpServer final : public QTcpServer {
public:
    explicit GuardedTcpServer(QObject* parent) : QTcpServer(parent) {
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::SocketResourceError) return;
            pauseAccepting();
            if (!m_pausedLogged) {
                m_pausedLogged = true;
                Log::Warning(QStringLiteral("[WebServer] accepting paused: ") + errorString());
            }
            QTimer::singleShot(kAcceptRetry, this, [this] { resumeAccepting(); });
        });
    }

    const std::shared_ptr<ConnectionTable>& table() const { return m_table; }
    // Writes the refusal streaks that have ended (expire), or all of them (flush).
    void expireRefusals() { m_refusals.expire(); }
    void flushRefusals() { m_refusals.flush(); }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (static_cast<rlim_t>(descriptor) + kDescriptorReserve >= softDescriptorLimit()) {
            ::close(static_cast<int>(descriptor));
            m_refusals.refused(QStringLiteral("the descriptor reserve is reached"));
            return;
        }
        auto* socket = new QTcpSocket(this);
        // A peer that has already reset the connection reports no address: nothing can
        // reach it any more, and it takes no place.
        if (!socket->setSocketDescriptor(descriptor) || socket->peerAddress().isNull()) {
            delete socket;
            return;
        }
        const QString peer = tv::remote::peerGroup(socket->peerAddress());
        const bool overCap = !peer.isEmpty() && m_table->perPeer.value(peer) >= kMaxConnectionsPerPeer;
        if (overCap && m_table->overCapPerPeer.value(peer) >= kMaxOverCapPerPeer) {
            delete socket;
            m_refusals.refused(QStringLiteral("too many connections from"), peer);
            return;
        }
        if (m_table->open >= kMaxConnections && !evictLongestIdle()) {
            delete socket;
            m_refusals.refused(QStringLiteral("the connection limit is reached"));
            return;
        }
        m_pausedLogged = false;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new ConnectionGuard(socket, m_table, peer, overCap);
        addPendingConnection(socket);
    }

private:
    bool evictLongestIdle() {
        ConnectionGuard* longest = nullptr;
        for (ConnectionGuard* guard : std::as_const(m_table->guards))
            if (guard->evictable() && (!longest || guard->idleMs() > longest->idleMs())) longest = guard;
        if (!longest) return false;
        longest->evict();
        return true;
    }

    std::shared_ptr<ConnectionTable> m_table = std::make_shared<ConnectionTable>();
    bool m_pausedLogged = false;
    tv::remote::ConnectionRefusalLog m_refusals;
};

// The server component as this program configures it: GET requests reach the file
// handler, upgrades reach the WebSocket hooks. Lives on the server's thread.
class ServerCore final : public QAbstractHttpServer {
public:
    explicit ServerCore(int port) : m_port(port) {
        m_identity.port = port;
        m_identity.pairingKey = WebServer::PairingKey();
        m_identity.hostName = QHostInfo::localHostName();
        connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] { acceptPending(); });
        // Refusal streaks and windows of the toolkit's messages that ended without a later
        // event are written from here: the streaks' times come from the process clock, the
        // timer only says how often to look.
        auto* expiry = new QTimer(this);
        connect(expiry, &QTimer::timeout, this, [this] {
            m_refusals.expire();
            if (m_listener) m_listener->expireRefusals();
            tv::remote::expireQtServerMessages();
        });
        expiry->start(tv::remote::kRefusalExpireInterval);
    }

    ~ServerCore() override {
        m_refusals.flush();
        if (m_listener) m_listener->flushRefusals();
        shutdown();
    }

    // Binds every interface; throws ServerFailure when that fails.
    void listenOrThrow(const std::function<void(const QString&, int)>& onRunFailure) {
        auto* tcp = new GuardedTcpServer(this);
        m_connections = tcp->table();
        if (!tcp->listen(QHostAddress::Any, static_cast<quint16>(m_port))) {
            const QString message = tcp->errorString();
            const int code = errorCodeOf(tcp->serverError());
            delete tcp;
            throw ServerFailure(message, code);
        }
        m_listener = tcp;
        connect(tcp, &QTcpServer::acceptError, this, [onRunFailure, tcp](QAbstractSocket::SocketError e) {
            // Running out of descriptors pauses accepting (GuardedTcpServer); anything else
            // means the listener is gone.
            if (e == QAbstractSocket::SocketResourceError || e == QAbstractSocket::TemporaryError) return;
            onRunFailure(tcp->errorString(), errorCodeOf(e));
        });
        bind(tcp);
    }

    // Closes every client without close events and forgets the table. Files still being
    // written as answers go first, before their connections: the toolkit's writer of a
    // file answer may have a pass queued that would write to a connection already gone.
    void shutdown() {
        if (m_connections)
            for (QObject* file : std::exchange(m_connections->answerFiles, {})) delete file;
        clearClients();
        const auto sockets = findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly);
        for (QWebSocket* ws : sockets) {
            disconnect(ws, nullptr, this, nullptr);
            ws->close(QWebSocketProtocol::CloseCodeGoingAway);
            delete ws;
        }
    }

    // Sends on this thread: to one target in the table, or to every client, the one at
    // the end point `first` before the others.
    void send(const QString& text, QWebSocket* target, const QString& first) {
        const qint64 size = text.toUtf8().size();
        QList<ClientInfo> clients = clientSnapshot();
        if (target) {
            for (const ClientInfo& c : std::as_const(clients))
                if (c.Context == target) SafeSendAsync(c.Context, text, size, c.RemoteAddress);
            return;
        }
        if (!first.isEmpty()) {
            const auto it =
                std::find_if(clients.begin(), clients.end(), [&](const ClientInfo& c) { return c.RemoteAddress == first; });
            if (it != clients.end()) std::rotate(clients.begin(), it, std::next(it));
        }
        for (const ClientInfo& c : std::as_const(clients)) SafeSendAsync(c.Context, text, size, c.RemoteAddress);
    }

    // What the guard of the loopback connection from the port takes it for (guardStateOf).
    QString guardState(quint16 peerPort) const {
        if (!m_connections) return {};
        for (const ConnectionGuard* guard : std::as_const(m_connections->guards)) {
            if (guard->peerPort() != peerPort || !guard->peerAddress().isLoopback()) continue;
            switch (guard->state()) {
            case ConnectionGuard::State::Http: return QStringLiteral("http");
            case ConnectionGuard::State::Upgrading: return QStringLiteral("upgrading");
            case ConnectionGuard::State::WebSocket: return QStringLiteral("websocket");
            case ConnectionGuard::State::Refused: return QStringLiteral("refused");
            }
        }
        return {};
    }

    // Holds handshakes handed to the WebSocket layer (holdHandOvers), or lets the held go.
    void holdHandOvers(bool hold) {
        m_holdHandOvers = hold;
        if (hold) return;
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_heldHandOvers, {})) {
            if (!socket) continue;
            socket->blockSignals(false);
            Q_EMIT socket->readyRead();
        }
    }

    // Accepted sockets still held by the listener without a guard counting them.
    int unguardedSockets() const {
        int n = 0;
        for (QTcpServer* server : servers())
            for (QTcpSocket* socket : server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
                if (!m_connections || !m_connections->guards.contains(socket)) ++n;
        return n;
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.method() != QHttpServerRequest::Method::Get) return false;
        // The component asks about an upgrade before it hands the connection to the
        // WebSocket layer, with the head still unread (it puts the head back for that
        // layer); a request it answers has been read. So the component, not a reading of
        // the head, says which this is. The upgrade itself is checked once it arrives as a
        // WebSocket (acceptPending).
        ConnectionGuard* guard = m_connections ? m_connections->guards.value(socket) : nullptr;
        if (socket->isTransactionStarted()) {
            // From here on the guard takes the connection for a handshake.
            if (guard) guard->handedOver();
            if (m_holdHandOvers) {
                socket->blockSignals(true);
                m_heldHandOvers.append(socket);
            }
            return true;
        }
        // Answered as HTTP: every HTTP rule of the guard holds on it.
        if (guard && !guard->mayAnswer()) return true;
        QHttpServerResponder responder = makeResponder(request, socket);
        tv::remote::HandleHttpRequest(request, responder, [this, socket](QObject* file) {
            return !m_connections || admitAnswerFile(m_connections, socket, file);
        });
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    void acceptPending() {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> owned = nextPendingWebSocketConnection();
            if (!owned) continue;
            QWebSocket* ws = owned.release();
            ws->setParent(this);
            ConnectionGuard* guard = adoptConnection(ws);
            const QString address = guard ? guard->endPoint() : endPointText(ws->peerAddress(), ws->peerPort());
            const QString group = guard ? guard->peer() : tv::remote::peerGroup(ws->peerAddress());
            const QUrl url = ws->requestUrl();
            tv::remote::UpgradeRequest request;
            request.peer = guard ? guard->peerAddress() : ws->peerAddress();
            request.path = url.path();
            request.key = QUrlQuery(url).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
            request.origin = ws->origin();
            if (!request.origin.isEmpty()) {
                m_identity.addresses.clear();
                for (const QHostAddress& a : QNetworkInterface::allAddresses())
                    m_identity.addresses << tv::remote::plainAddress(a).toString();
            }
            const UpgradeVerdict verdict = tv::remote::checkUpgrade(request, m_identity);
            const bool overCap = guard && guard->overCap();
            if (guard) guard->takenOver(verdict == UpgradeVerdict::Accept && !overCap);
            if (verdict != UpgradeVerdict::Accept) {
                refuse(ws, address, group, verdict == UpgradeVerdict::WrongPath       ? QStringLiteral("wrong path")
                                    : verdict == UpgradeVerdict::ForeignOrigin ? QStringLiteral("foreign origin")
                                                                               : QStringLiteral("missing or wrong pairing key"));
                continue;
            }
            if (overCap) {
                refuse(ws, address, group, QStringLiteral("too many connections from this address"));
                continue;
            }
            m_refusals.accepted(group);
            OnClientConnectedAsync(ws, address);
        }
    }

    // The WebSocket layer does not take the accepted socket it runs on: it would stay a
    // child of the listener (and count as open) after the client left. It goes with its
    // WebSocket instead, found by its end point. Returns the connection's guard, null when
    // it is not found (a socket reset before the layer read its handshake is closed by its
    // guard, so the layer makes no WebSocket of it).
    ConnectionGuard* adoptConnection(QWebSocket* ws) {
        if (ws->peerAddress().isNull()) return nullptr;
        for (QTcpServer* server : servers()) {
            for (QTcpSocket* socket : server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
                if (socket->peerPort() == ws->peerPort() && socket->peerAddress() == ws->peerAddress()) {
                    socket->setParent(ws);
                    return m_connections ? m_connections->guards.value(socket) : nullptr;
                }
            }
        }
        return nullptr;
    }

    // Closes a refused WebSocket with the reason; it goes (and its place with it) once it
    // is closed, at the latest after 2 s, and at once when its peer has already left.
    void refuse(QWebSocket* ws, const QString& address, const QString& group, const QString& why) {
        m_refusals.refused(address, group, why);
        if (ws->state() != QAbstractSocket::ConnectedState) {
            ws->abort();
            ws->deleteLater();
            return;
        }
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        QTimer::singleShot(2000, ws, [ws] {
            ws->abort();
            ws->deleteLater();
        });
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    }

    void OnClientConnectedAsync(QWebSocket* ws, const QString& address) {
        ws->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
        ws->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QMutexLocker lock(&g_clientsLock);
            g_clients.insert(id, ClientInfo{ws, address, QDateTime::currentDateTime()});
            g_clientOrder << id;
        }
        ws->setProperty("clientId", id);
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, ws, address](const QString& text) { OnMessageReceivedAsync(ws, address, &text); });
        connect(ws, &QWebSocket::binaryMessageReceived, this,
                [this, ws, address](const QByteArray&) { OnMessageReceivedAsync(ws, address, nullptr); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws, address] { OnClientDisconnectedAsync(ws, address); });
        emit WebServer::events()->SocketConnectOrClosed(SocketConnectOrClosedArgs{address, 1});
        Log::Information(QStringLiteral("WebSocket connection established from ") + address);
        // A peer that left before its hooks were in place is closed now.
        if (ws->state() != QAbstractSocket::ConnectedState) OnClientDisconnectedAsync(ws, address);
    }

    void OnClientDisconnectedAsync(QWebSocket* ws, const QString& address) {
        disconnect(ws, nullptr, this, nullptr);
        const QString id = ws->property("clientId").toString();
        bool removed = false;
        if (!id.isEmpty()) {
            QMutexLocker lock(&g_clientsLock);
            removed = g_clients.remove(id) > 0;
            g_clientOrder.removeOne(id);
        }
        ws->deleteLater();
        if (!removed) return;
        emit WebServer::events()->SocketConnectOrClosed(SocketConnectOrClosedArgs{address, 2});
        Log::Information(QStringLiteral("WebSocket connection closed from ") + address);
    }

    void OnMessageReceivedAsync(QWebSocket* ws, const QString& address, const QString* text) {
        const QString id = ws->property("clientId").toString();
        {
            QMutexLocker lock(&g_clientsLock);
            auto it = g_clients.find(id);
            if (it != g_clients.end()) it->LastActive = QDateTime::currentDateTime();
        }
        if (!text) return;   // binary frames carry nothing for us
        emit WebServer::events()->SocketMessageReceived(SocketMessageArgs{*text, address});
    }

    int m_port;
    tv::remote::LocalIdentity m_identity;
    std::shared_ptr<ConnectionTable> m_connections;
    GuardedTcpServer* m_listener = nullptr;   // a child, set once it listens
    tv::remote::UpgradeRefusalLog m_refusals;   // refused upgrades are logged once per streak of a peer group
    // Tests only (holdHandOvers): handshakes are held on their way to the WebSocket layer.
    bool m_holdHandOvers = false;
    QList<QPointer<QTcpSocket>> m_heldHandOvers;
};

// ---- Server state (g_lifeLock guards the instance, its thread and the run) ----
std::recursive_mutex g_lifeLock;
QThread* g_thread = nullptr;
ServerCore* g_core = nullptr;
// The instance as senders see it. Senders take only this lock, and only to queue a frame:
// a start or stop holds g_lifeLock while it waits for the server's thread, so a sender
// on that thread (a connect push) or on the UI thread never waits for either.
std::mutex g_sendLock;
ServerCore* g_sendCore = nullptr;

void setCore(ServerCore* core) {
    g_core = core;
    std::lock_guard lock(g_sendLock);
    g_sendCore = core;
}
std::atomic<int> g_port{0};
std::atomic<int> g_lastError{0};
std::atomic<std::shared_ptr<std::stop_source>> g_runCts{std::make_shared<std::stop_source>()};
std::shared_ptr<QPromise<void>> g_run;   // the run task: cancelled by Stop, failed by a dead listener
QList<QThread*> g_retired;               // server threads that ended from their own thread
// Calls off the starts that have not yet stored their instance: Stop swaps it for a fresh
// one, so that neither a Stop nor the program's quit waits out a start's three seconds
// for a busy port.
std::shared_ptr<std::stop_source> g_callOffStarts = std::make_shared<std::stop_source>();

void reapRetiredThreads() {
    for (QThread* t : std::as_const(g_retired)) {
        t->wait();
        delete t;
    }
    g_retired.clear();
}

// Ends the server instance and its thread (caller holds g_lifeLock).
// Ends the server; the toolkit's messages it raised on the way are then written or counted
// in a line.
void disposeServer() {
    ServerCore* core = g_core;
    setCore(nullptr);
    QThread* thread = std::exchange(g_thread, nullptr);
    g_port = 0;
    if (!thread) return;
    if (QThread::currentThread() == thread) {
        delete core;
        thread->quit();
        g_retired << thread;
    } else {
        if (core) QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
    }
    tv::remote::flushQtServerMessages();
}

void finishRun(bool cancelled) {
    std::shared_ptr<QPromise<void>> run = std::exchange(g_run, nullptr);
    if (!run) return;
    if (cancelled) run->future().cancel();
    run->finish();
}

void NotifyServerStateChanged(bool running) { emit WebServer::events()->ServerStateChanged(running); }

// Every failure is ignored: this only runs on the way back to the stopped state.
void CleanupServerResources() {
    std::lock_guard lock(g_lifeLock);
    try {
        disposeServer();
    } catch (...) {
    }
    if (auto cts = g_runCts.exchange(nullptr)) cts->request_stop();
}

void MonitorServerLifetimeAsync(QFuture<void> run) {
    run.then([] { Log::Information(QStringLiteral("[WebServer] server stopped normally")); })
        .onCanceled([] { Log::Information(QStringLiteral("[WebServer] server stopped on the cancellation signal")); })
        .onFailed([](const std::exception& ex) {
            Log::Error(QStringLiteral("[WebServer] the running server failed: ") + QString::fromUtf8(ex.what()));
            g_lastError = codeOf(ex);
            CleanupServerResources();
            clearClients();
            NotifyServerStateChanged(false);
        });
}

// The listener died while running: fail the run so that the monitor cleans up.
void failRun(const QString& message, int code) {
    std::shared_ptr<QPromise<void>> run;
    {
        std::lock_guard lock(g_lifeLock);
        run = std::exchange(g_run, nullptr);
    }
    if (!run) return;
    run->setException(std::make_exception_ptr(ServerFailure(message, code)));
    run->finish();
}

int startOnThisThread(int port) {
    std::shared_ptr<std::stop_source> callOff;
    {
        std::lock_guard lock(g_lifeLock);
        callOff = g_callOffStarts;
    }
    auto calledOff = [&] {
        Log::Information(QStringLiteral("[WebServer] the start on port %1 was called off by a stop").arg(port));
        return -30;
    };
    // 1. a busy port gets up to 3 s to be released
    if (WebServer::IsPortInUse(port)) {
        Log::Warning(QStringLiteral("端口 %1 尚未释放，等待中...").arg(port));
        if (!WebServer::WaitForPortReleasedAsync(port, kPortWaitMs, callOff->get_token())) {
            if (callOff->stop_requested()) return calledOff();
            Log::Warning(QStringLiteral("端口 %1 等待超时，启动中止").arg(port));
            return -30;
        }
    }
    std::unique_lock lock(g_lifeLock);
    // Stop takes the same lock: a stop that came before this point ends the start here.
    if (callOff->stop_requested()) {
        lock.unlock();
        return calledOff();
    }
    if (g_core) {
        // A running server is restarted.
        if (auto cts = g_runCts.exchange(nullptr)) cts->request_stop();
        disposeServer();
        finishRun(true);
    }
    reapRetiredThreads();
    // 2. a fresh table and run cancellation source
    clearClients();
    auto cts = std::make_shared<std::stop_source>();
    if (auto old = g_runCts.exchange(cts)) old->request_stop();
    try {
        // 3. the server on a thread of its own
        if (port <= 0 || port > 65535) throw ServerFailure(QStringLiteral("invalid port %1").arg(port), EINVAL);
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("WebServer"));
        QObject anchor;
        anchor.moveToThread(thread);
        thread->start();
        ServerCore* core = nullptr;
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                try {
                    auto made = std::make_unique<ServerCore>(port);
                    made->listenOrThrow(failRun);
                    core = made.release();
                } catch (...) {
                    failure = std::current_exception();
                }
                anchor.moveToThread(nullptr);
            },
            Qt::BlockingQueuedConnection);
        // 4. the instance and its run task
        g_thread = thread;
        setCore(core);
        g_port = port;
        if (failure) std::rethrow_exception(failure);
        g_run = std::make_shared<QPromise<void>>();
        g_run->start();
        QFuture<void> run = g_run->future();
        lock.unlock();
        // 5. probation: a server that cannot stay up fails here
        tv::clock().sleepFor(kProbation, cts->get_token());
        lock.lock();
        if (!g_core || run.isFinished()) throw ServerFailure(QStringLiteral("the server ended during start-up"), -1);
        // 7. running
        MonitorServerLifetimeAsync(run);
        g_lastError = 0;
        lock.unlock();
        NotifyServerStateChanged(true);
        Log::Information(QStringLiteral("[WebServer] server started, listening on port %1").arg(port));
        return 0;
    } catch (const std::exception& ex) {
        // 6. / 8. the start failed
        if (!lock.owns_lock()) lock.lock();
        Log::Warning(QStringLiteral("[WebServer] the server failed to start: ") + QString::fromUtf8(ex.what()));
        g_lastError = codeOf(ex);
        const int code = g_lastError;
        finishRun(true);
        lock.unlock();
        CleanupServerResources();
        NotifyServerStateChanged(false);
        return code;
    }
}

}  // namespace

WebServerEvents* WebServer::events() {
    static WebServerEvents* e = [] {
        qRegisterMetaType<SocketMessageArgs>("SocketMessageArgs");
        qRegisterMetaType<SocketConnectOrClosedArgs>("SocketConnectOrClosedArgs");
        return new WebServerEvents;
    }();
    return e;
}

bool WebServer::IsPortInUse(int port) {
    QTcpServer probe;
    const bool free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
    probe.close();
    return !free;
}

bool WebServer::WaitForPortReleasedAsync(int port, int timeoutMs, std::stop_token stop) {
    const auto start = tv::clock().now();
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(tv::clock().now() - start).count();
        if (elapsed >= timeoutMs) {
            Log::Warning(QStringLiteral("端口 %1 在 %2ms 内未完全释放").arg(port).arg(timeoutMs));
            return false;
        }
        if (!IsPortInUse(port)) {
            Log::Information(QStringLiteral("端口 %1 已释放，耗时 %2ms").arg(port).arg(elapsed));
            return true;
        }
        if (!tv::clock().sleepFor(100ms, stop)) return false;
    }
}

QFuture<int> WebServer::Start(int port) {
    events();
    static std::once_flag limited;
    std::call_once(limited, [] { tv::remote::limitQtServerMessages(); });
    return QtConcurrent::run([port] { return startOnThisThread(port); });
}

QFuture<bool> WebServer::Stop() {
    try {
        std::lock_guard lock(g_lifeLock);
        std::exchange(g_callOffStarts, std::make_shared<std::stop_source>())->request_stop();
        if (!g_core) return QtFuture::makeReadyFuture(false);
        if (auto cts = g_runCts.exchange(nullptr)) cts->request_stop();
        disposeServer();
        clearClients();
        finishRun(true);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("停止服务器错误: ") + QString::fromUtf8(ex.what()));
        return QtFuture::makeReadyFuture(false);
    }
    NotifyServerStateChanged(false);
    Log::Information(QStringLiteral("WebServer stopped"));
    return QtFuture::makeReadyFuture(true);
}

bool WebServer::IsRunning() {
    std::lock_guard lock(g_lifeLock);
    return g_core != nullptr;
}

int WebServer::RunningPort() { return g_port.load(); }

int WebServer::LastErrorCode() { return g_lastError.load(); }

namespace {

QFuture<void> queueSend(const QString& text, QWebSocket* target, const QString& first) {
    if (text.isEmpty()) return QtFuture::makeReadyFuture();
    std::unique_lock lock(g_sendLock);
    ServerCore* core = g_sendCore;
    if (!core) return QtFuture::makeReadyFuture();
    if (QThread::currentThread() == core->thread()) {
        // Only this thread deletes the instance, so it outlives the send without the lock
        // (a send that drops a client may raise events that send again).
        lock.unlock();
        core->send(text, target, first);
        return QtFuture::makeReadyFuture();
    }
    // The server thread's queue is the send lock: frames leave in the order they were queued.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QMetaObject::invokeMethod(
        core,
        [core, text, target, first, promise] {
            core->send(text, target, first);
            promise->finish();
        },
        Qt::QueuedConnection);
    return done;
}

}  // namespace

QFuture<void> WebServer::SendTextMessage(const QString& text, QWebSocket* target) {
    return queueSend(text, target, QString());
}

QFuture<void> WebServer::SendTextMessageToAll(const QString& text, const QString& first) {
    return queueSend(text, nullptr, first);
}

namespace {

// Runs `ask` on the server's thread and returns its answer; `none` when no server runs.
template <typename T, typename F>
T askServerThread(T none, F ask) {
    std::lock_guard lock(g_lifeLock);
    ServerCore* core = g_core;
    if (!core) return none;
    T answer = none;
    if (QThread::currentThread() == core->thread()) return ask(core);
    QMetaObject::invokeMethod(core, [&] { answer = ask(core); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace

QString tv::remote::guardStateOf(quint16 peerPort) {
    return askServerThread(QString(), [peerPort](ServerCore* core) { return core->guardState(peerPort); });
}

void tv::remote::holdHandOvers(bool hold) {
    askServerThread(0, [hold](ServerCore* core) {
        core->holdHandOvers(hold);
        return 0;
    });
}

int tv::remote::unguardedSockets() {
    return askServerThread(0, [](ServerCore* core) { return core->unguardedSockets(); });
}

int WebServer::ClientCount() {
    QMutexLocker lock(&g_clientsLock);
    return static_cast<int>(g_clients.size());
}

QString WebServer::PairingKey() {
    static std::mutex lock;
    static QString key;
    static QString keyFolder;
    std::lock_guard guard(lock);
    const QString folder = commonFuns::DataFolder();
    if (key.isEmpty() || keyFolder != folder) {
        key = tv::remote::loadOrCreateKey(folder + QStringLiteral("/pairing.key"));
        keyFolder = folder;
        if (key.isEmpty()) Log::Error(QStringLiteral("[WebServer] the pairing key could not be stored in ") + folder);
    }
    return key;
}

QString WebServer::BuildPlainLink(const QString& address, int port) {
    return QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(port);
}

QString WebServer::BuildWebLink(const QString& address, int port) {
    return BuildPlainLink(address, port) + QStringLiteral("/#key=") + PairingKey();
}
