#include "ConnectionGuard.h"

#include "RemoteAccess.h"

#include "base/Log.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>
#include <utility>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#endif
#include <sys/socket.h>

namespace tv::remote {

namespace {

using Result = HeadReader::Result;

Result refused(const char* status, const QString& why) {
    Result r;
    r.kind = Result::Kind::Refused;
    r.status = status;
    r.why = why;
    return r;
}

Result badRequest(const QString& why) { return refused("400 Bad Request", why); }

// A byte of a token (a method or a header name): letters, digits and !#$%&'*+-.^_`|~.
bool isTokenByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Bytes no line of a head may hold: the control bytes but TAB, and DEL. CR and LF only
// end lines.
bool isControlByte(uchar c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

bool equalsNoCase(QByteArrayView a, const char* b) {
    const qsizetype n = qsizetype(std::strlen(b));
    return a.size() == n && qstrnicmp(a.data(), b, size_t(n)) == 0;
}

// A field value without the spaces and TABs around it.
QByteArrayView trimmedValue(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t')) v.chop(1);
    return v;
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

// Bytes the peer has sent that the socket has not read from the kernel yet.
qint64 unreadInKernel(QTcpSocket* socket) {
#ifdef __linux__
    int unread = 0;
    if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread) == 0) return unread;
#endif
    return 0;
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

}  // namespace

QString endPointText(const QHostAddress& address, quint16 port) {
    const QHostAddress a = plainAddress(address);
    if (a.isNull()) return QStringLiteral("unknown");
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                                                                        : a.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// ---- HeadReader ----

HeadReader::Result HeadReader::feed(QByteArrayView fresh) {
    m_head.append(fresh);
    qsizetype p = m_checked;
    for (; p < m_head.size(); ++p) {
        const char c = m_head.at(p);
        if (c == '\r') {
            if (p + 1 == m_head.size()) break;   // its LF may come with the next bytes
            // A CR that does not end a line: one reader ends the line there, another does not.
            if (m_head.at(p + 1) != '\n') return badRequest(QStringLiteral("a bare CR in the request head"));
            continue;
        }
        if (c == '\n') {
            // Browsers and WebSocket libraries end every line with CRLF. Where a line ends
            // in a bare LF, the HTTP parser, the WebSocket layer and a guard each find the
            // end of the head in another place.
            if (p == 0 || m_head.at(p - 1) != '\r')
                return badRequest(QStringLiteral("a line of the request head ends in a bare LF"));
            const qsizetype lineEnd = p - 1;
            if (lineEnd == m_lineStart && m_lineStart > 0) return finishHead(p + 1);
            Result line = checkLine(m_lineStart, lineEnd);
            if (line.kind == Result::Kind::Refused) return line;
            m_lineStart = p + 1;
            continue;
        }
        if (isControlByte(uchar(c))) return badRequest(QStringLiteral("a control byte in the request head"));
    }
    m_checked = p;
    if (m_head.size() >= kMaxRequestHead)
        return refused("431 Request Header Fields Too Large", QStringLiteral("request head too large"));
    return {};
}

HeadReader::Result HeadReader::checkLine(qsizetype begin, qsizetype end) {
    const QByteArrayView line(m_head.constData() + begin, end - begin);
    if (begin == 0) {
        // "GET <target> HTTP/1.x": one space each side of a target of visible bytes.
        if (!line.startsWith("GET ")) return refused("405 Method Not Allowed", QStringLiteral("not a GET request"));
        const QByteArrayView rest = line.sliced(4);
        const qsizetype space = rest.indexOf(' ');
        const QByteArrayView target = space > 0 ? rest.first(space) : QByteArrayView();
        const QByteArrayView version = space > 0 ? rest.sliced(space + 1) : QByteArrayView();
        const bool visible = std::all_of(target.begin(), target.end(), [](char c) { return uchar(c) > 0x20 && uchar(c) < 0x7f; });
        if (target.isEmpty() || !visible || (version != "HTTP/1.1" && version != "HTTP/1.0"))
            return badRequest(QStringLiteral("a malformed request line"));
        return {};
    }
    // A line that starts with a space or a TAB continues the one before (obs-fold): the
    // HTTP parser glues it to that field's value, where a line-by-line reader sees a field.
    if (line.front() == ' ' || line.front() == '\t') return badRequest(QStringLiteral("a folded line in the request head"));
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) return badRequest(QStringLiteral("a header line without a colon"));
    // The name exactly as the parser counts it: no space before the colon, nothing trimmed.
    const QByteArrayView name = line.first(colon);
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenByte))
        return badRequest(QStringLiteral("a header name that is not a token"));
    const QByteArrayView value = trimmedValue(line.sliced(colon + 1));
    if (equalsNoCase(name, "transfer-encoding") || (equalsNoCase(name, "content-length") && value != "0"))
        return refused("413 Content Too Large", QStringLiteral("a request with a body"));
    if (equalsNoCase(name, "upgrade")) {
        ++m_upgrades;
        m_websocket = equalsNoCase(value, "websocket");
    } else if (equalsNoCase(name, "connection")) {
        for (const QByteArray& token : value.toByteArray().split(','))
            if (equalsNoCase(trimmedValue(token), "upgrade")) m_connectionUpgrade = true;
    } else if (equalsNoCase(name, "sec-websocket-key")) {
        m_keys += value.isEmpty() ? 2 : 1;
    }
    return {};
}

HeadReader::Result HeadReader::finishHead(qsizetype end) {
    if (end > kMaxRequestHead) return refused("431 Request Header Fields Too Large", QStringLiteral("request head too large"));
    if (end < m_head.size()) return refused("", QStringLiteral("data after the request head"));
    Result r;
    r.kind = Result::Kind::Request;
    r.size = end;
    if (m_upgrades > 0 || m_connectionUpgrade) {
        // What the server component takes for an upgrade is a whole handshake, or nothing.
        if (m_upgrades != 1 || !m_websocket || !m_connectionUpgrade || m_keys != 1)
            return badRequest(QStringLiteral("not a valid WebSocket handshake"));
        r.upgrade = true;
    }
    *this = HeadReader();
    return r;
}

// ---- ConnectionGuard ----

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, std::shared_ptr<ConnectionTable> table, QString peer, bool overCap)
    : QObject(socket), m_socket(socket), m_table(std::move(table)), m_peer(std::move(peer)), m_overCap(overCap),
      m_peerAddress(socket->peerAddress()), m_peerPort(socket->peerPort()),
      m_endPoint(endPointText(socket->peerAddress(), socket->peerPort())) {
    ++m_table->open;
    ++(m_overCap ? m_table->overCapPerPeer : m_table->perPeer)[m_peer];
    m_table->guards.insert(socket, this);
    m_lastActive.start();
    // The socket buffers at most one head: a peer that sends more waits in the kernel.
    socket->setReadBufferSize(kMaxRequestHead);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_state == State::Upgrading) return refuse({}, QStringLiteral("WebSocket handshake not taken over in time"));
        refuse(m_reader.empty() ? QByteArray() : QByteArrayLiteral("408 Request Timeout"),
               m_reader.empty() ? QStringLiteral("idle") : QStringLiteral("request head not complete in time"));
    });
    m_deadline.start(kHeadDeadline);
    // Connected before the server component connects its own, so this runs first.
    connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
    // An answer being written keeps an HTTP connection active; a connection handed to the
    // WebSocket layer counts from its hand-over, whatever is written to it.
    connect(socket, &QIODevice::bytesWritten, this, [this] {
        if (m_state != State::Http) return;
        m_lastActive.start();
        if (m_reader.empty()) m_deadline.start(kIdleDeadline);
    });
}

ConnectionGuard::~ConnectionGuard() { release(); }

void ConnectionGuard::handedOver() {
    m_state = State::Upgrading;
    m_lastActive.start();
    m_deadline.start(kHeadDeadline);
    // The server component drops every signal connection of the socket once this returns
    // and puts the handshake back into the socket for the WebSocket layer; from the next
    // pass on, any byte after the handshake before the layer has answered it (a client
    // sends nothing before the 101) refuses the connection. So does a peer that has left
    // (reset) by then: the layer would still read the handshake from the socket and make
    // a WebSocket of it that has no peer.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state != State::Upgrading) return;
            if (m_socket->state() != QAbstractSocket::ConnectedState) return peerLeft();
            connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
                if (m_state == State::Upgrading) peerLeft();
            });
            connect(m_socket, &QIODevice::readyRead, this, [this] {
                if (m_state != State::Upgrading) return;
                if (m_socket->state() != QAbstractSocket::ConnectedState) return peerLeft();
                if (m_socket->bytesAvailable() > m_headSize || unreadInKernel(m_socket) > 0)
                    refuse({}, QStringLiteral("data sent before the WebSocket handshake was answered"));
            });
        },
        Qt::QueuedConnection);
}

// The peer of a handed-over handshake has gone before the WebSocket layer read it: its
// place comes back at once, and the socket goes (the layer deletes a socket it has
// upgraded when it disconnects, but this one may have disconnected before it looked).
void ConnectionGuard::peerLeft() {
    refuse({}, QStringLiteral("the peer left before its WebSocket handshake was answered"));
    m_socket->deleteLater();
}

bool ConnectionGuard::mayAnswer() {
    if (!m_overCap || m_state != State::Http) return true;
    // Answered on the next pass, once the server component is done with the request.
    QMetaObject::invokeMethod(
        this,
        [this] { refuse(QByteArrayLiteral("429 Too Many Requests"), QStringLiteral("too many connections from ") + m_peer); },
        Qt::QueuedConnection);
    return false;
}

void ConnectionGuard::takenOver(bool paired) {
    m_deadline.stop();
    m_state = paired ? State::WebSocket : State::Refused;
    disconnect(m_socket, nullptr, this, nullptr);
    // Read ahead at most a few whole frames: the socket then answers at most that much
    // with pongs before the unsent check below runs again, and the rest of a flood
    // waits in the kernel rather than in our memory. Connected after the WebSocket's
    // own reader, so it sees the pongs that reader wrote.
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

bool ConnectionGuard::evictable() const {
    if (m_state == State::WebSocket) return false;
    if (m_state == State::Upgrading) return m_lastActive.hasExpired(std::chrono::milliseconds(kUpgradeEvictable).count());
    const bool answering = m_answerFiles > 0 || m_socket->bytesToWrite() > 0;
    return !answering || m_lastActive.hasExpired(std::chrono::milliseconds(kStalledAnswer).count());
}

void ConnectionGuard::evict() {
    refuse({}, QStringLiteral("the connection table is full and this connection was the longest idle"));
}

void ConnectionGuard::inspect() {
    if (m_state != State::Http || !m_socket->isOpen()) return;
    // A full read buffer is never read again: neither a request nor the peer's close
    // would ever be seen.
    if (m_socket->bytesAvailable() >= m_socket->readBufferSize())
        return refuse(QByteArrayLiteral("431 Request Header Fields Too Large"), QStringLiteral("read buffer full"));
    // The server component reads everything it is given, so what is buffered now is new.
    const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
    if (fresh.isEmpty()) return;
    if (m_reader.empty()) {
        if (m_socket->bytesToWrite() > 0) return refuse({}, QStringLiteral("a request ahead of an unsent answer"));
        m_deadline.start(kHeadDeadline);
    }
    const HeadReader::Result r = m_reader.feed(fresh);
    if (r.kind == HeadReader::Result::Kind::Incomplete) return;
    if (r.kind == HeadReader::Result::Kind::Refused) return refuse(r.status, r.why);
    m_headSize = r.size;
    m_lastActive.start();
    // Over the per-address limit a request is refused here. A head the reader takes for a
    // handshake waits for the server's word: handed over, the WebSocket layer closes it
    // with 1008; answered as HTTP after all (past 100 fields the HTTP parser drops them all
    // and reads a plain request), mayAnswer refuses it.
    if (!r.upgrade && m_overCap)
        return refuse(QByteArrayLiteral("429 Too Many Requests"), QStringLiteral("too many connections from ") + m_peer);
    // An HTTP connection until the server says otherwise: it answers the request, or hands
    // a handshake to the WebSocket layer (handedOver).
    m_deadline.start(kIdleDeadline);
}

// Frames the client has not acknowledged (the pongs the socket wrote for its pings)
// must move within kStalledClient, however few they are: the kernel's buffers take
// a good deal before the unsent limit is reached, and a client that pings and never
// reads would hold its place for good.
void ConnectionGuard::watchUnread() {
    if (m_stalled.isActive() || unacknowledged(m_socket) == 0) return;
    m_acked = acknowledged(m_socket);
    m_wrote = false;
    m_stalled.start(kStalledClient);
}

// Resets the connection: a plain close would leave what it holds unsent in the
// kernel, behind a window the client never opens, for minutes.
void ConnectionGuard::dropNonReader() {
    m_stalled.stop();
    Log::Warning(QStringLiteral("WebSocket 发送失败 (") + m_endPoint +
                 QStringLiteral("): the client does not read; connection dropped"));
    const linger reset{1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    m_socket->abort();
}

// Closes the connection before the server component sees any more of it, and gives
// its place back at once, also when the peer has already gone (reset).
void ConnectionGuard::refuse(const QByteArray& status, const QString& why) {
    m_deadline.stop();
    QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
    if (m_socket->isOpen() && m_socket->state() == QAbstractSocket::ConnectedState && !status.isEmpty() &&
        m_socket->bytesToWrite() == 0) {
        m_socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        m_socket->flush();
    }
    Log::Debug(QStringLiteral("[WebServer] connection from %1 closed: %2").arg(m_endPoint, why));
    // A socket the peer has reset may still hold what it read: that goes too.
    if (m_socket->state() != QAbstractSocket::UnconnectedState || m_socket->isOpen()) m_socket->abort();
    release();
}

void ConnectionGuard::release() {
    if (!std::exchange(m_counted, false)) return;
    --m_table->open;
    decrement(m_overCap ? m_table->overCapPerPeer : m_table->perPeer, m_peer);
    m_table->guards.remove(m_socket);
}

bool admitAnswerFile(const std::shared_ptr<ConnectionTable>& table, const QTcpSocket* socket, QObject* file) {
    ConnectionGuard* guard = table->guards.value(socket);
    const QString peer = guard ? guard->peer() : QString();
    if (table->answerFiles.size() >= kMaxAnswerFiles) return false;
    if (!peer.isEmpty() && table->answerFilesPerPeer.value(peer) >= kMaxAnswerFilesPerPeer) return false;
    table->answerFiles.insert(file);
    ++table->answerFilesPerPeer[peer];
    if (guard) guard->answerFileOpened();
    QObject::connect(file, &QObject::destroyed, [table, file, peer, watched = QPointer<ConnectionGuard>(guard)] {
        table->answerFiles.remove(file);
        decrement(table->answerFilesPerPeer, peer);
        if (watched) watched->answerFileClosed();
    });
    return true;
}

}  // namespace tv::remote
