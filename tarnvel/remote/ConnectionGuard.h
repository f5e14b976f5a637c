#pragma once
// The guard of every connection the remote-control server accepts: the head reader that
// checks each request head on its bytes before the HTTP server parses it, the limits a
// peer cannot choose, and the table of open connections the listener and the server share.
// Not for other areas.
//
// Who decides what a connection is: the HTTP server. The guard never takes a connection
// for a WebSocket handshake on its own reading of a head; it applies every HTTP rule until
// the server has handed the handshake to the WebSocket layer (handedOver), so a head the
// guard and the parser read two ways gains its sender nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

namespace tv::remote {

using namespace std::chrono_literals;

// ---- Limits a peer cannot choose ----
// A phone's browser opens at most six HTTP connections and one WebSocket. 32 per address
// leaves room for several phones behind one address (NAT) and keeps a single stranger
// well below the total; the machine's own programs (the office add-ins, on the loopback
// address) only count toward the total. An IPv6 host may use any address of its /64
// network, so IPv6 peers are counted per /64 (tv::remote::peerGroup). 400 in all holds
// 200 paired phones and their page loads; each costs one descriptor and at most one
// unsent answer or kMaxUnsent of frames.
inline constexpr int kMaxConnections = 400;
inline constexpr int kMaxConnectionsPerPeer = 32;
// A connection from an address that already has kMaxConnectionsPerPeer is still taken, at
// most this many at a time, only to tell a WebSocket upgrade why it is refused (close code
// 1008, so the remote page says why rather than "Server disconnected"); any other request
// on it is answered 429 and closed.
inline constexpr int kMaxOverCapPerPeer = 2;
// Files open for answers at once: each holds a descriptor until its body is written, as
// long as the peer takes to read it. A browser loads at most six at a time; more are
// answered 503 with a retry after a second.
inline constexpr int kMaxAnswerFiles = 64;
inline constexpr int kMaxAnswerFilesPerPeer = 8;
// A browser's request head is well under 2 KiB (cookies are not used here).
inline constexpr qint64 kMaxRequestHead = 16 * 1024;
// A client this far behind is dropped.
inline constexpr qint64 kMaxUnsent = 1024 * 1024;
// Four of the largest frames a client may send.
inline constexpr qint64 kMaxWebSocketReadAhead = 256 * 1024;
// A head arrives in one or two packets; 10 s covers a phone on poor Wi-Fi, and the same
// covers a WebSocket handshake from the moment the server hands it on until the WebSocket
// layer has taken it. An HTTP connection with nothing going either way for 30 s is closed
// (the browser opens a new one).
inline constexpr auto kHeadDeadline = 10s;
inline constexpr auto kIdleDeadline = 30s;
// What a full table may close besides idle HTTP connections: a WebSocket handshake the
// WebSocket layer has not taken within about a second of its hand-over (it takes a whole
// one at once), and an answer whose unsent bytes have not moved for a few seconds (its
// reader has stopped).
inline constexpr auto kUpgradeEvictable = 1s;
inline constexpr auto kStalledAnswer = 3s;
// A paired client whose unsent frames (pongs included) have not moved for this long has
// stopped reading, however little it left unread; a phone on poor Wi-Fi catches up sooner.
inline constexpr auto kStalledClient = 10s;

// "address:port" of a peer for the log; "unknown" for a null address.
QString endPointText(const QHostAddress& address, quint16 port);

// Reads the request heads of one connection from its bytes as they arrive, one head at a
// time. A head passes only in the one form every reader finds the same request in: each
// line ends in CRLF, the request line is "GET <target> HTTP/1.x", each header line is a
// token, a colon and a value without control bytes, no line is folded onto the one before,
// and the head ends at its first empty line with nothing sent after it. Anything else is
// refused, so the HTTP parser, the WebSocket layer and the guard never read one head two
// ways. Knows no socket: it is given bytes and says what they are.
class HeadReader {
public:
    struct Result {
        enum class Kind { Incomplete, Request, Refused };
        Kind kind = Kind::Incomplete;
        // Refused: the status to answer with ("400 Bad Request"), empty to close without an
        // answer; and why, for the log.
        QByteArray status;
        QString why;
        // Request: the head asks for an upgrade, and is a whole WebSocket handshake (a head
        // that asks for one and is not a whole one is refused); and its length in bytes.
        bool upgrade = false;
        qsizetype size = 0;
    };

    // Reads bytes that arrived after those fed before. A complete head (Request) leaves the
    // reader empty for the next one; a refusal leaves it as it was.
    Result feed(QByteArrayView fresh);
    // True when no part of a head has arrived since the last complete one.
    bool empty() const { return m_head.isEmpty(); }

private:
    Result checkLine(qsizetype begin, qsizetype end);
    Result finishHead(qsizetype end);

    QByteArray m_head;          // the head so far, at most kMaxRequestHead
    qsizetype m_checked = 0;    // bytes of m_head whose control bytes and line ends are checked
    qsizetype m_lineStart = 0;  // where the line being read begins
    // Header fields seen so far in this head.
    int m_upgrades = 0;
    int m_keys = 0;
    bool m_websocket = false;
    bool m_connectionUpgrade = false;
    bool m_body = false;
};

class ConnectionGuard;

// The open connections: in all, per peer group (the loopback address under an empty key),
// those over the per-address limit, the files open for answers, and each connection's
// guard. Shared by the listener, the guards and the server, whom the guards may outlive by
// a deleteLater. Server thread only.
struct ConnectionTable {
    int open = 0;
    QHash<QString, int> perPeer;
    QHash<QString, int> overCapPerPeer;
    QSet<QObject*> answerFiles;
    QHash<QString, int> answerFilesPerPeer;
    QHash<const QTcpSocket*, ConnectionGuard*> guards;
};

// Watches one accepted connection from its first byte until it closes. While it speaks
// HTTP, every request head is read (HeadReader) before the server component parses it:
// GET only, no body, at most kMaxRequestHead, nothing sent ahead of an unsent answer,
// within the deadlines, and an upgrade only as a whole WebSocket handshake. Once the
// server hands a handshake to the WebSocket layer (handedOver), the connection may send
// nothing more until the layer has answered and taken it (takenOver), within its deadline
// counted from the hand-over; from then on the guard drops a client whose unsent frames
// (pongs included, which the socket writes by itself on every ping) pass kMaxUnsent.
class ConnectionGuard final : public QObject {
public:
    enum class State { Http, Upgrading, WebSocket, Refused };

    // Counts the connection until it is refused or the socket, and with it this guard, is
    // destroyed (the server component drops every signal connection of a socket it upgrades).
    ConnectionGuard(QTcpSocket* socket, std::shared_ptr<ConnectionTable> table, QString peer, bool overCap);
    ~ConnectionGuard() override;

    const QString& peer() const { return m_peer; }
    QTcpSocket* socket() const { return m_socket; }
    // The peer as it was accepted: a socket reset since then reports no address.
    const QHostAddress& peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }
    const QString& endPoint() const { return m_endPoint; }
    State state() const { return m_state; }

    // The server component hands this connection's handshake to the WebSocket layer: from
    // now on it waits to be taken over, within kHeadDeadline, and sends nothing more (a
    // byte after the handshake, read or still in the kernel, refuses it); a peer that
    // leaves before it is taken over gives its place back at once.
    void handedOver();

    // The server component answers a request on this connection as HTTP: a connection over
    // the per-address limit is refused instead (429).
    bool mayAnswer();

    // The WebSocket layer has taken the connection: as a client in the table (paired) or
    // only to close it with a reason.
    void takenOver(bool paired);

    // Over the per-address limit: a WebSocket on it is closed with 1008.
    bool overCap() const { return m_overCap; }

    // What a full table may close: never a paired client; a handshake the WebSocket layer
    // has not taken within kUpgradeEvictable of its hand-over; an HTTP connection that is
    // not answering, or whose answer has not moved for kStalledAnswer.
    bool evictable() const;
    qint64 idleMs() const { return m_lastActive.elapsed(); }
    void evict();

    void answerFileOpened() { ++m_answerFiles; }
    void answerFileClosed() { --m_answerFiles; }

private:
    void inspect();
    void watchUnread();
    void dropNonReader();
    void refuse(const QByteArray& status, const QString& why);
    void peerLeft();
    void release();

    QTcpSocket* m_socket;
    std::shared_ptr<ConnectionTable> m_table;
    QString m_peer;
    bool m_overCap;
    bool m_counted = true;
    State m_state = State::Http;
    int m_answerFiles = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    QString m_endPoint;   // "address:port" as accepted, for the log
    HeadReader m_reader;  // the request head being read
    qsizetype m_headSize = 0;  // the last whole head read: the handshake once handed over
    QTimer m_deadline;
    QTimer m_stalled;     // a paired client's unacknowledged frames have this long to move
    qint64 m_acked = -1;  // bytes acknowledged when m_stalled started
    bool m_wrote = false; // bytes written since m_stalled started
    // Since the connection, its last request or the last bytes written to it while it
    // speaks HTTP; since the hand-over while it waits to be taken over.
    QElapsedTimer m_lastActive;
};

// Counts a file opened to answer a request on the socket until the file is closed, when
// the bounds above allow it.
bool admitAnswerFile(const std::shared_ptr<ConnectionTable>& table, const QTcpSocket* socket, QObject* file);

}  // namespace tv::remote
