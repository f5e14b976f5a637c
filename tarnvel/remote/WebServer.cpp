#include "WebServer.h"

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
#include <QSet>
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
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#endif
#include <sys/socket.h>

using namespace std::chrono_literals;
using tv::remote::UpgradeVerdict;

namespace {

constexpr quint64 kMaxIncomingMessage = 64 * 1024;   // larger messages are closed with 1009
constexpr qint64 kMaxUnsent = 1024 * 1024;           // a client this far behind is dropped
constexpr qint64 kMaxWebSocketReadAhead = 256 * 1024;  // four of the largest frames a client may send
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

QString endPointText(const QHostAddress& address, quint16 port) {
    const QHostAddress a = tv::remote::plainAddress(address);
    if (a.isNull()) return QStringLiteral("unknown");
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                                                                        : a.toString();
    return host + QLatin1Char(':') + QString::number(port);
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

bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    return request.value(QByteArrayLiteral("upgrade")).compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0 &&
           request.value(QByteArrayLiteral("connection")).toLower().contains("upgrade");
}

// ---- Limits a peer cannot choose ----
// A phone's browser opens at most six HTTP connections and one WebSocket. 32 per address
// leaves room for several phones behind one address (NAT) and keeps a single stranger
// well below the total; the machine's own programs (the office add-ins, on the loopback
// address) only count toward the total. An IPv6 host may use any address of its /64
// network, so IPv6 peers are counted per /64 (tv::remote::peerGroup). 400 in all holds
// 200 paired phones and their page loads; each costs one descriptor and at most one
// unsent answer or kMaxUnsent of frames.
constexpr int kMaxConnections = 400;
constexpr int kMaxConnectionsPerPeer = 32;
// A connection from an address that already has kMaxConnectionsPerPeer is still taken, at
// most this many at a time, only to tell a WebSocket upgrade why it is refused (close code
// 1008, so the remote page says why rather than "Server disconnected"); any other request
// on it is answered 429 and closed.
constexpr int kMaxOverCapPerPeer = 2;
// Files open for answers at once: each holds a descriptor until its body is written, as
// long as the peer takes to read it. A browser loads at most six at a time; more are
// answered 503 with a retry after a second.
constexpr int kMaxAnswerFiles = 64;
constexpr int kMaxAnswerFilesPerPeer = 8;
// Descriptors the listener never takes: a connection whose descriptor number reaches the
// limit minus this is closed at once, so threads, files, the X connection and sound
// always find one.
constexpr rlim_t kDescriptorReserve = 128;
// A browser's request head is well under 2 KiB (cookies are not used here).
constexpr qint64 kMaxRequestHead = 16 * 1024;
// A head arrives in one or two packets; 10 s covers a phone on poor Wi-Fi, and the same
// covers a WebSocket handshake from its head until the WebSocket layer has taken it. An
// HTTP connection with nothing going either way for 30 s is closed (the browser opens a
// new one).
constexpr auto kHeadDeadline = 10s;
constexpr auto kIdleDeadline = 30s;
// What a full table may close besides idle HTTP connections: a WebSocket handshake the
// WebSocket layer has not taken within about a second (it takes a whole one at once), and
// an answer whose unsent bytes have not moved for a few seconds (its reader has stopped).
constexpr auto kUpgradeEvictable = 1s;
constexpr auto kStalledAnswer = 3s;
// A paired client whose unsent frames (pongs included) have not moved for this long has
// stopped reading, however little it left unread; a phone on poor Wi-Fi catches up sooner.
constexpr auto kStalledClient = 10s;
constexpr auto kAcceptRetry = 1s;

rlim_t softDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return files.rlim_cur;
}

// Bytes written to the connection that its peer has not acknowledged yet: those in the
// socket's buffer and, where the system tells, those in the kernel's. A peer that does not
// read leaves them there once its window is full.
qint64 unacknowledged(QTcpSocket* socket) {
    qint64 n = socket->bytesToWrite();
#ifdef __linux__
    int queued = 0;
    if (::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &queued) == 0) n += queued;
#endif
    return n;
}

// Bytes of the connection its peer has acknowledged so far, -1 where the system does not tell.
qint64 acknowledged(QTcpSocket* socket) {
#ifdef __linux__
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return qint64(info.tcpi_bytes_acked);
#endif
    return -1;
}

void decrement(QHash<QString, int>& counts, const QString& key) {
    auto it = counts.find(key);
    if (it != counts.end() && --*it <= 0) counts.erase(it);
}

class ConnectionGuard;

// The open connections: in all, per peer group (the loopback address under an empty key),
// those over the per-address limit, the files open for answers, and each connection's
// guard. Shared by the listener, the guards and the server, whom the guards may outlive by
// a deleteLater. Server thread only.
struct ConnectionTable {
    int open = 0;
    QHash<QString, int> perPeer;
    QHash<QString, int> overCapPerPeer;
    int answerFiles = 0;
    QHash<QString, int> answerFilesPerPeer;
    QHash<const QTcpSocket*, ConnectionGuard*> guards;
};

// Watches one accepted connection from its first byte until it closes. While it speaks
// HTTP, every request head is checked before the server component parses it: GET only, no
// body, at most kMaxRequestHead, nothing sent ahead of an unsent answer, within the
// deadlines, and an upgrade only as a whole WebSocket handshake. An upgrade keeps its
// deadline until the WebSocket layer has really taken the connection (takenOver); from
// then on the guard drops a client whose unsent frames (pongs included, which the socket
// writes by itself on every ping) pass kMaxUnsent.
class ConnectionGuard final : public QObject {
public:
    enum class State { Http, Upgrading, WebSocket, Refused };

    // Counts the connection until it is refused or the socket, and with it this guard, is
    // destroyed (the server component drops every signal connection of a socket it upgrades).
    ConnectionGuard(QTcpSocket* socket, std::shared_ptr<ConnectionTable> table, QString peer, bool overCap)
        : QObject(socket), m_socket(socket), m_table(std::move(table)), m_peer(std::move(peer)), m_overCap(overCap),
          m_peerAddress(socket->peerAddress()), m_endPoint(endPointText(socket->peerAddress(), socket->peerPort())) {
        ++m_table->open;
        ++(m_overCap ? m_table->overCapPerPeer : m_table->perPeer)[m_peer];
        m_table->guards.insert(socket, this);
        m_lastActive.start();
        // The socket buffers at most one head: a peer that sends more waits in the kernel.
        socket->setReadBufferSize(kMaxRequestHead);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            if (m_state == State::Upgrading) return refuse({}, QStringLiteral("WebSocket handshake not taken over in time"));
            refuse(m_head.isEmpty() ? QByteArray() : QByteArrayLiteral("408 Request Timeout"),
                   m_head.isEmpty() ? QStringLiteral("idle") : QStringLiteral("request head not complete in time"));
        });
        m_deadline.start(kHeadDeadline);
        // Connected before the server component connects its own, so this runs first.
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
        connect(socket, &QIODevice::bytesWritten, this, [this] {
            m_lastActive.start();
            if (m_state == State::Http && m_head.isEmpty()) m_deadline.start(kIdleDeadline);
        });
    }

    ~ConnectionGuard() override { release(); }

    const QString& peer() const { return m_peer; }
    QTcpSocket* socket() const { return m_socket; }
    // The peer as it was accepted: a socket reset since then reports no address.
    const QHostAddress& peerAddress() const { return m_peerAddress; }
    const QString& endPoint() const { return m_endPoint; }

    // The server component hands this connection's handshake to the WebSocket layer. The
    // WebSocket it makes takes the socket's read buffer size as its own, which marks it
    // with this connection: matched so, a socket reset meanwhile (it then reports neither
    // address nor port) still finds its guard.
    void handedOver(int mark) {
        m_mark = mark;
        m_socket->setReadBufferSize(kMaxRequestHead + mark);
    }
    int mark() const { return m_mark; }

    // The WebSocket layer has taken the connection: as a client in the table (paired) or
    // only to close it with a reason.
    void takenOver(bool paired) {
        m_deadline.stop();
        m_state = paired ? State::WebSocket : State::Refused;
        disconnect(m_socket, nullptr, this, nullptr);
        // Read ahead at most a few whole frames: the socket then answers at most that much
        // with pongs before the unsent check below runs again, and the rest of a flood
        // waits in the kernel rather than in our memory. Connected after the WebSocket's
        // own reader, so it sees the pongs that reader wrote.
        m_mark = 0;
        m_socket->setReadBufferSize(kMaxWebSocketReadAhead);
        connect(m_socket, &QIODevice::readyRead, this, [this] {
            if (m_socket->bytesToWrite() > kMaxUnsent) return dropNonReader();
            watchUnread();
        });
        connect(m_socket, &QIODevice::bytesWritten, this, [this] { m_wrote = true; });
        m_stalled.setSingleShot(true);
        connect(&m_stalled, &QTimer::timeout, this, [this] {
            if (unacknowledged(m_socket) == 0) return;
            const qint64 acked = acknowledged(m_socket);
            if (acked < 0 ? !std::exchange(m_wrote, false) : acked == m_acked) return dropNonReader();
            m_acked = acked;
            m_stalled.start(kStalledClient);
        });
    }

    // Over the per-address limit: a WebSocket on it is closed with 1008.
    bool overCap() const { return m_overCap; }

    // What a full table may close: never a paired client; a handshake the WebSocket layer
    // has not taken within kUpgradeEvictable; an HTTP connection that is not answering, or
    // whose answer has not moved for kStalledAnswer.
    bool evictable() const {
        if (m_state == State::WebSocket) return false;
        if (m_state == State::Upgrading) return m_lastActive.hasExpired(std::chrono::milliseconds(kUpgradeEvictable).count());
        const bool answering = m_answerFiles > 0 || m_socket->bytesToWrite() > 0;
        return !answering || m_lastActive.hasExpired(std::chrono::milliseconds(kStalledAnswer).count());
    }
    qint64 idleMs() const { return m_lastActive.elapsed(); }
    void evict() { refuse({}, QStringLiteral("the connection table is full and this connection was the longest idle")); }

    void answerFileOpened() { ++m_answerFiles; }
    void answerFileClosed() { --m_answerFiles; }

private:
    void inspect() {
        if (m_state != State::Http || !m_socket->isOpen()) return;
        // A full read buffer is never read again: neither a request nor the peer's close
        // would ever be seen.
        if (m_socket->bytesAvailable() >= m_socket->readBufferSize())
            return refuse(QByteArrayLiteral("431 Request Header Fields Too Large"), QStringLiteral("read buffer full"));
        // The server component reads everything it is given, so what is buffered now is new.
        const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        if (fresh.isEmpty()) return;
        if (m_head.isEmpty()) {
            if (m_socket->bytesToWrite() > 0) return refuse({}, QStringLiteral("a request ahead of an unsent answer"));
            m_deadline.start(kHeadDeadline);
        }
        m_head += fresh;
        // Browsers and WebSocket libraries end every line with CRLF. Where a line ends in a
        // bare LF, the HTTP parser, the WebSocket layer and a guard each find the end of
        // the head in another place, so such a head is refused: every head let through is
        // one head for all of them.
        for (qsizetype i = m_head.indexOf('\n', m_head.size() - fresh.size()); i >= 0; i = m_head.indexOf('\n', i + 1))
            if (i == 0 || m_head.at(i - 1) != '\r')
                return refuse(QByteArrayLiteral("400 Bad Request"), QStringLiteral("a line of the request head ends in a bare LF"));
        qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end >= 0) end += 4;
        if (end < 0) {
            if (m_head.size() >= kMaxRequestHead)
                refuse(QByteArrayLiteral("431 Request Header Fields Too Large"), QStringLiteral("request head too large"));
            return;
        }
        if (end > kMaxRequestHead)
            return refuse(QByteArrayLiteral("431 Request Header Fields Too Large"), QStringLiteral("request head too large"));
        if (end < m_head.size()) return refuse({}, QStringLiteral("data after the request head"));
        const QByteArray head = std::exchange(m_head, QByteArray());
        if (!head.startsWith("GET ")) return refuse(QByteArrayLiteral("405 Method Not Allowed"), QStringLiteral("not a GET request"));
        int upgrades = 0;
        int keys = 0;
        bool websocket = false;
        bool connectionUpgrade = false;
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
                return refuse(QByteArrayLiteral("413 Content Too Large"), QStringLiteral("a request with a body"));
            if (name == "upgrade") {
                ++upgrades;
                websocket = value.toLower() == "websocket";
            } else if (name == "connection") {
                for (const QByteArray& token : value.split(','))
                    if (token.trimmed().toLower() == "upgrade") connectionUpgrade = true;
            } else if (name == "sec-websocket-key") {
                keys += value.isEmpty() ? 2 : 1;
            }
        }
        m_lastActive.start();
        if (upgrades == 0 && !connectionUpgrade) {
            if (m_overCap)
                return refuse(QByteArrayLiteral("429 Too Many Requests"), QStringLiteral("too many connections from ") + m_peer);
            m_deadline.start(kIdleDeadline);
            return;
        }
        // What the server component takes for an upgrade is a whole handshake, or nothing.
        if (upgrades != 1 || !websocket || !connectionUpgrade || keys != 1)
            return refuse(QByteArrayLiteral("400 Bad Request"), QStringLiteral("not a valid WebSocket handshake"));
        m_state = State::Upgrading;
        m_deadline.start(kHeadDeadline);
    }

    // Frames the client has not acknowledged (the pongs the socket wrote for its pings)
    // must move within kStalledClient, however few they are: the kernel's buffers take
    // a good deal before the unsent limit is reached, and a client that pings and never
    // reads would hold its place for good.
    void watchUnread() {
        if (m_stalled.isActive() || unacknowledged(m_socket) == 0) return;
        m_acked = acknowledged(m_socket);
        m_wrote = false;
        m_stalled.start(kStalledClient);
    }

    // Resets the connection: a plain close would leave what it holds unsent in the
    // kernel, behind a window the client never opens, for minutes.
    void dropNonReader() {
        m_stalled.stop();
        Log::Warning(QStringLiteral("WebSocket 发送失败 (") + m_endPoint +
                     QStringLiteral("): the client does not read; connection dropped"));
        const linger reset{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        m_socket->abort();
    }

    // Closes the connection before the server component sees any more of it, and gives
    // its place back at once, also when the peer has already gone (reset).
    void refuse(const QByteArray& status, const QString& why) {
        m_deadline.stop();
        QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        if (m_socket->isOpen() && m_socket->state() == QAbstractSocket::ConnectedState && !status.isEmpty() &&
            m_socket->bytesToWrite() == 0) {
            m_socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            m_socket->flush();
        }
        Log::Debug(QStringLiteral("[WebServer] connection from %1 closed: %2").arg(m_endPoint, why));
        if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
        release();
    }

    void release() {
        if (!std::exchange(m_counted, false)) return;
        --m_table->open;
        decrement(m_overCap ? m_table->overCapPerPeer : m_table->perPeer, m_peer);
        m_table->guards.remove(m_socket);
    }

    QTcpSocket* m_socket;
    std::shared_ptr<ConnectionTable> m_table;
    QString m_peer;
    bool m_overCap;
    bool m_counted = true;
    State m_state = State::Http;
    int m_answerFiles = 0;
    QHostAddress m_peerAddress;
    QString m_endPoint;   // "address:port" as accepted, for the log
    int m_mark = 0;       // while handed over: this connection's mark (handedOver)
    QByteArray m_head;    // the unfinished request head, at most kMaxRequestHead
    QTimer m_deadline;
    QTimer m_stalled;     // a paired client's unacknowledged frames have this long to move
    qint64 m_acked = -1;  // bytes acknowledged when m_stalled started
    bool m_wrote = false; // bytes written since m_stalled started
    QElapsedTimer m_lastActive;   // since the connection, its last request or the last bytes written
};

// Counts a file opened to answer a request on the socket until the file is closed, when
// the bounds above allow it.
bool admitAnswerFile(const std::shared_ptr<ConnectionTable>& table, const QTcpSocket* socket, QObject* file) {
    ConnectionGuard* guard = table->guards.value(socket);
    const QString peer = guard ? guard->peer() : QString();
    if (table->answerFiles >= kMaxAnswerFiles) return false;
    if (!peer.isEmpty() && table->answerFilesPerPeer.value(peer) >= kMaxAnswerFilesPerPeer) return false;
    ++table->answerFiles;
    ++table->answerFilesPerPeer[peer];
    if (guard) guard->answerFileOpened();
    QObject::connect(file, &QObject::destroyed, [table, peer, watched = QPointer<ConnectionGuard>(guard)] {
        --table->answerFiles;
        decrement(table->answerFilesPerPeer, peer);
        if (watched) watched->answerFileClosed();
    });
    return true;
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
    }

    ~ServerCore() override { shutdown(); }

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
        connect(tcp, &QTcpServer::acceptError, this, [onRunFailure, tcp](QAbstractSocket::SocketError e) {
            // Running out of descriptors pauses accepting (GuardedTcpServer); anything else
            // means the listener is gone.
            if (e == QAbstractSocket::SocketResourceError || e == QAbstractSocket::TemporaryError) return;
            onRunFailure(tcp->errorString(), errorCodeOf(e));
        });
        bind(tcp);
    }

    // Closes every client without close events and forgets the table.
    void shutdown() {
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

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.method() != QHttpServerRequest::Method::Get) return false;
        // The component asks about an upgrade before it takes it over; the upgrade itself
        // is checked once it arrives as a WebSocket (acceptPending).
        if (isWebSocketUpgrade(request)) {
            if (ConnectionGuard* guard = m_connections ? m_connections->guards.value(socket) : nullptr)
                guard->handedOver(nextMark());
            return true;
        }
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

    // A mark for a connection handed to the WebSocket layer, none of whose guards has it.
    int nextMark() {
        QSet<int> taken;
        for (const ConnectionGuard* guard : std::as_const(m_connections->guards))
            if (guard->mark() > 0) taken.insert(guard->mark());
        do m_lastMark = m_lastMark % kMarks + 1;
        while (taken.contains(m_lastMark));
        return m_lastMark;
    }

    // The WebSocket layer does not take the accepted socket it runs on: it would stay a
    // child of the listener (and count as open) after the client left. It goes with its
    // WebSocket instead. The socket is found by the mark its guard gave it (handedOver),
    // else by its end point. Returns the connection's guard, null when it is not found.
    ConnectionGuard* adoptConnection(QWebSocket* ws) {
        if (m_connections) {
            const qint64 mark = ws->readBufferSize() - kMaxRequestHead;
            for (ConnectionGuard* guard : std::as_const(m_connections->guards)) {
                if (guard->mark() > 0 && guard->mark() == mark) {
                    guard->socket()->setParent(ws);
                    return guard;
                }
            }
        }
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

    static constexpr int kMarks = 4096;   // more than the connections that can be open

    int m_port;
    tv::remote::LocalIdentity m_identity;
    std::shared_ptr<ConnectionTable> m_connections;
    int m_lastMark = 0;
    tv::remote::UpgradeRefusalLog m_refusals;   // refused upgrades are logged once per streak of a peer group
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
        return;
    }
    if (core) QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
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
