// The remote-control server for real on loopback ports: HTTP answers through curl,
// WebSocket peers through python3-websockets and in-process clients, the web root in a
// fresh data folder, the address lists from injected interface tables.

#include "HeadTable.h"
#include "RemoteTestSupport.h"
#include "../../tools/TimeScale.h"

#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "remote/QtMessageLimit.h"
#include "remote/RemoteAccess.h"
#include "remote/WebServer.h"
#include "remote/WebServerInternal.h"
#include "settings/AppConfigManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../../tools/TimeScale.h"

namespace {

const QString kPeer = QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/remote/ws_peer.py");
const QString kConnPeer = QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/remote/conn_peer.py");
const QString kPython = QStringLiteral("/usr/bin/python3");

struct Run {
    int code = -1;
    QByteArray out;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(tvtest::scaled(timeoutMs))) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

// curl: status line fields and body of one GET, the path sent exactly as given.
struct HttpAnswer {
    int status = 0;
    QString contentType;
    QByteArray body;
};

HttpAnswer get(int port, const QString& path) {
    QTemporaryDir tmp;
    const QString bodyFile = tmp.filePath(QStringLiteral("body"));
    Run r = run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--path-as-is"), QStringLiteral("-o"), bodyFile,
                                         QStringLiteral("-w"), QStringLiteral("%{http_code} %{content_type}"),
                                         QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    HttpAnswer a;
    const QList<QByteArray> parts = r.out.split(' ');
    a.status = parts.value(0).toInt();
    a.contentType = QString::fromLatin1(parts.value(1));
    QFile f(bodyFile);
    if (f.open(QIODevice::ReadOnly)) a.body = f.readAll();
    return a;
}

// Records the server's events from the thread that raises them.
class EventLog : public QObject {
public:
    EventLog() {
        connect(WebServer::events(), &WebServerEvents::SocketMessageReceived, this,
                [this](const SocketMessageArgs& e) { add(QStringLiteral("msg ") + e.RemoteAddress + QLatin1Char(' ') + e.Message); },
                Qt::DirectConnection);
        connect(WebServer::events(), &WebServerEvents::SocketConnectOrClosed, this,
                [this](const SocketConnectOrClosedArgs& e) { add(QStringLiteral("state%1 ").arg(e.State) + e.RemoteAddress); },
                Qt::DirectConnection);
        connect(WebServer::events(), &WebServerEvents::ServerStateChanged, this,
                [this](bool running) { add(running ? QStringLiteral("running") : QStringLiteral("stopped")); },
                Qt::DirectConnection);
    }
    QStringList entries() const {
        QMutexLocker l(&m_lock);
        return m_entries;
    }
    void clear() {
        QMutexLocker l(&m_lock);
        m_entries.clear();
    }

private:
    void add(const QString& s) {
        QMutexLocker l(&m_lock);
        m_entries << s;
    }
    mutable QMutex m_lock;
    QStringList m_entries;
};

NetAdapterInfo adapter(const QString& name, const QString& description, const QString& mac, const QStringList& v4,
                       bool up = true, NetAdapterInfo::Kind kind = NetAdapterInfo::Kind::Other) {
    NetAdapterInfo a;
    a.name = name;
    a.description = description;
    a.mac = mac;
    a.ipv4 = v4;
    a.up = up;
    a.kind = kind;
    return a;
}

// Writes a ZIP archive with the given entries through Python's zipfile; a "->" in an entry
// makes it a symbolic link to the text after the arrow.
bool writeZip(const QString& path, const QStringList& entries) {
    QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for e in sys.argv[2:]:\n"
        "        if '->' in e:\n"
        "            n, t = e.split('->')\n"
        "            i = zipfile.ZipInfo(n); i.external_attr = 0o120777 << 16; z.writestr(i, t)\n"
        "        else:\n"
        "            z.writestr(zipfile.ZipInfo(e), 'payload')\n");
    QStringList args{QStringLiteral("-c"), script, path};
    args += entries;
    return run(kPython, args).code == 0;
}

// ---- Raw sockets: what a hostile peer sends ----

// A connection to the port on the loopback address, or on `to`; from the address `from`
// when given; with a receive buffer of receiveBuffer bytes when given (a peer that does
// not read then stops the server's writes after a few KiB).
int connectTo(int port, const char* from = nullptr, const char* to = nullptr, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (to) ::inet_pton(AF_INET, to, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The server has closed the connection (end of stream or reset) without us reading its data.
bool peerClosed(int fd, int waitMs) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, waitMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Sends head (and reads the answer's head when awaitAnswer), then filler over and over,
// never reading, until the server closes the connection, up to limit bytes in all or
// timeoutMs; true when the server closed it.
bool sendUntilClosed(int port, const QByteArray& head, bool awaitAnswer, const QByteArray& filler, qint64 limit,
                     int timeoutMs) {
    const int fd = connectTo(port, nullptr, nullptr, 4096);
    if (fd < 0) return false;
    auto done = qScopeGuard([fd] { ::close(fd); });
    QElapsedTimer t;
    t.start();
    qint64 sent = 0;
    QByteArray pending = head;
    if (awaitAnswer) {
        if (::send(fd, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL) != head.size()) return false;
        pending.clear();
        QByteArray answer;
        char c = 0;
        while (!answer.endsWith("\r\n\r\n")) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || ::recv(fd, &c, 1, 0) != 1) return false;
            answer.append(c);
        }
    }
    while (t.elapsed() < timeoutMs) {
        if (pending.isEmpty() && sent < limit) pending = filler;
        if (!pending.isEmpty()) {
            const ssize_t n = ::send(fd, pending.constData(), static_cast<size_t>(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;   // reset by the server
            if (n > 0) {
                pending.remove(0, n);
                sent += n;
                continue;
            }
        }
        if (peerClosed(fd, 20)) return true;
    }
    return false;
}

// One GET on a fresh connection: the status code and the body (Connection: close).
std::pair<int, QByteArray> rawGet(int port, const QByteArray& path) {
    const int fd = connectTo(port);
    if (fd < 0) return {0, {}};
    auto done = qScopeGuard([fd] { ::close(fd); });
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size()) return {0, {}};
    QByteArray answer;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, tvtest::scaled(10000)) <= 0) return {-1, answer};   // the server hangs
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, n);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end < 0) continue;
        const QRegularExpressionMatch length =
            QRegularExpression(QStringLiteral("content-length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(answer.left(end)));
        if (length.hasMatch() && answer.size() - end - 4 >= length.captured(1).toLongLong()) break;
    }
    return {answer.mid(9, 3).toInt(), answer.mid(answer.indexOf("\r\n\r\n") + 4)};
}

// Everything the server sends on fd until it closes the connection or waitMs pass; closed
// tells which came first.
QByteArray readUntilClosed(int fd, int waitMs, bool* closed) {
    QByteArray all;
    char buffer[4096];
    QElapsedTimer t;
    t.start();
    *closed = false;
    while (t.elapsed() < waitMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, waitMs - t.elapsed()))) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            *closed = true;
            break;
        }
        all.append(buffer, n);
    }
    return all;
}

using tvtest::mainLogLines;

qsizetype linesContaining(const QList<QByteArray>& lines, const QByteArray& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) { return line.contains(text); });
}

qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the process's peak resident size, so that VmHWM tells the peak from here on.
void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Raw connections to the server, each sent the same bytes; closed with this object.
struct RawConnections {
    std::vector<int> fds;
    RawConnections() = default;
    RawConnections(const RawConnections&) = delete;
    RawConnections& operator=(const RawConnections&) = delete;
    ~RawConnections() { closeAll(); }
    // Opens n more, each sent as much of data as its socket takes at once; false when one
    // could not connect.
    bool open(int port, int n, const QByteArray& data, const char* from = nullptr, const char* to = nullptr) {
        for (int i = 0; i < n; ++i) {
            const int fd = connectTo(port, from, to);
            if (fd < 0) return false;
            fds.push_back(fd);
            (void)!::send(fd, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return true;
    }
    void closeAll() {
        for (int fd : fds) ::close(fd);
        fds.clear();
    }
};

// The status code of the answer waiting on fd (left unread), 0 while none has come.
int waitingStatus(int fd) {
    char head[12];
    return ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT) == sizeof head ? QByteArray(head + 9, 3).toInt() : 0;
}

// A sparse file of 256 MiB: more than any socket buffer holds, so its answer is never
// written whole to a peer that does not read.
bool writeBigSparseFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(qint64(256) << 20);
}

int openDescriptors() { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size(); }

// Descriptors of this process open on the file at path.
int descriptorsOn(const QString& path) {
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::NoDotAndDotDot | QDir::System))
        if (fd.symLinkTarget() == path) ++n;
    return n;
}

// Connections of the server's port in state CLOSE-WAIT: the peer has closed, the server
// has not noticed.
int closeWaitCount(int port) {
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4) continue;
            const QByteArray local = fields[1];
            const int localPort = local.mid(local.lastIndexOf(':') + 1).toInt(nullptr, 16);
            if (localPort == port && fields[3] == "08") ++n;
        }
    }
    return n;
}

// A peer in a network namespace of its own, reached over a veth pair: the host end has
// hostAddr and hostAddr6, the peer end peerAddr and the IPv6 addresses peer6, all of one /64.
class PeerNamespace {
public:
    QString hostAddr, peerAddr, hostAddr6;
    QStringList peer6;

    ~PeerNamespace() {
        if (!m_made) return;
        ip({QStringLiteral("link"), QStringLiteral("del"), m_hostIf});
        ip({QStringLiteral("netns"), QStringLiteral("del"), m_ns});
    }

    // Empty when the namespace is up, else what failed.
    QString create() {
        // Each namespace claims one of 200 networks by its name, which only one can hold:
        // runs side by side (the parts of this test) never route to each other's peer.
        const qint64 pid = QCoreApplication::applicationPid();
        for (int i = 0; i < 200 && !m_made; ++i) {
            const int octet = 16 + int((pid + i) % 200);
            const QString name = QStringLiteral("tvremote-%1").arg(octet);
            const QString file = QStringLiteral("/run/netns/") + name;
            if (QFileInfo::exists(file)) continue;
            if (!ip({QStringLiteral("netns"), QStringLiteral("add"), name})) {
                if (QFileInfo::exists(file)) continue;   // claimed a moment ago
                return QStringLiteral("cannot create a network namespace here (needs root and iproute2)");
            }
            m_made = true;
            m_ns = name;
            m_hostIf = QStringLiteral("tvh%1").arg(octet);
            hostAddr = QStringLiteral("10.231.%1.1").arg(octet);
            peerAddr = QStringLiteral("10.231.%1.2").arg(octet);
            const QString net6 = QStringLiteral("fd54:7600:%1::").arg(octet, 0, 16);
            hostAddr6 = net6 + QStringLiteral("1");
            for (int j = 2; j < 42; ++j) peer6 << net6 + QString::number(j, 16);
        }
        if (!m_made) return QStringLiteral("every network for a namespace is taken");
        QStringList host = {QStringLiteral("link add %1 type veth peer name tvpeer netns %2").arg(m_hostIf, m_ns),
                            QStringLiteral("addr add %1/24 dev %2").arg(hostAddr, m_hostIf),
                            QStringLiteral("-6 addr add %1/64 dev %2 nodad").arg(hostAddr6, m_hostIf),
                            QStringLiteral("link set %1 up").arg(m_hostIf)};
        QStringList peer = {QStringLiteral("addr add %1/24 dev tvpeer").arg(peerAddr), QStringLiteral("link set tvpeer up"),
                            QStringLiteral("link set lo up")};
        for (const QString& a : std::as_const(peer6)) peer << QStringLiteral("-6 addr add %1/64 dev tvpeer nodad").arg(a);
        for (const QString& line : std::as_const(host))
            if (!ip(line.split(QLatin1Char(' ')))) return QStringLiteral("ip ") + line + QStringLiteral(" failed");
        for (const QString& line : std::as_const(peer))
            if (!ip(QStringList{QStringLiteral("-n"), m_ns} + line.split(QLatin1Char(' '))))
                return QStringLiteral("ip -n ") + m_ns + QLatin1Char(' ') + line + QStringLiteral(" failed");
        // Both ends come up a moment after "ip" returns; a peer sent before that finds no route.
        auto up = [&](const QStringList& show) {
            return QString::fromUtf8(run(QStringLiteral("ip"), show).out).contains(QLatin1String("state UP"));
        };
        const bool bothUp = tvtest::spinUntil([&] {
            return up({QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), m_hostIf}) &&
                   up({QStringLiteral("-n"), m_ns, QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("tvpeer")});
        }, tvtest::scaled(15000));
        return bothUp ? QString() : QStringLiteral("the veth pair did not come up");
    }

    // A program run inside the namespace: its standard output, trimmed.
    QString exec(const QStringList& command, int timeoutMs = 60000) const {
        return QString::fromUtf8(run(QStringLiteral("ip"), execArgs(command), timeoutMs).out).trimmed();
    }
    QStringList execArgs(const QStringList& command) const {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_ns} + command;
    }

private:
    static bool ip(const QStringList& args) { return run(QStringLiteral("ip"), args).code == 0; }
    QString m_ns, m_hostIf;
    bool m_made = false;
};

// conn_peer.py's "hold" in a process of its own: it holds its connections until released.
class ConnectionHolder {
public:
    ConnectionHolder(const QString& program, const QStringList& args) { m_process.start(program, args); }
    ~ConnectionHolder() { release(); }
    // Its "held N" line, empty when none came within a minute.
    QByteArray held() {
        if (!m_process.waitForStarted(tvtest::scaled(10000))) return {};
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < tvtest::scaled(60000)) m_process.waitForReadyRead(1000);
        return m_process.readLine().trimmed();
    }
    // Lets the connections go: its "closed_by_server M" line.
    QByteArray release() {
        if (m_process.state() == QProcess::NotRunning) return {};
        m_process.closeWriteChannel();
        m_process.waitForFinished(tvtest::scaled(20000));
        return m_process.readAll().trimmed();
    }

private:
    QProcess m_process;
};

// A WebSocket frame from a client: masked with a zero key, so the payload stays as it is.
QByteArray clientFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray f;
    f.append(char(0x80 | opcode));
    f.append(char(0x80 | payload.size()));   // control frames stay under 126 bytes
    f.append(4, '\0');
    return f + payload;
}

// A head as text for a message: CR, LF and other bytes outside printable ASCII escaped.
QByteArray printable(const QByteArray& head) {
    QByteArray out;
    for (char c : head) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f || c == '\\') out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else out += c;
    }
    return out;
}

// A browser's head changed at random, once or twice: a byte inserted, removed or changed
// (the inserted and new bytes are those that end, fold, split or spoil a line more often
// than not); the case of a run of bytes turned; the value of Connection, Upgrade or
// another handshake field written as another token list or with spaces and TABs around
// it; a field line repeated or dropped; or filler fields added, around the count past
// which the HTTP parser drops a head's fields.
QByteArray mutated(const QByteArray& head, QRandomGenerator& random) {
    static const QByteArray telling = QByteArrayLiteral("\r\n \t:,\0\x7f\x80\x01aZ/=;");
    static const QList<std::pair<QByteArray, QByteArrayList>> values = {
        {"Connection", {"Upgrade", "upgrade", "UPGRADE", "keep-alive, Upgrade", "Upgrade, keep-alive", "keep-alive,,Upgrade",
                        ", Upgrade", "Upgrade ,", "Upgrade\t", "\t Upgrade", "keep-upgrade", "close, Upgrade",
                        "Upgrade, HTTP2-Settings", "keep-alive", "upgrade, upgrade", ""}},
        {"Upgrade", {"websocket", "WebSocket", "WEBSOCKET", "websocket, h2c", "h2c, websocket", "websocket ", "\twebsocket",
                     "websocket/13", "websockets", "h2c", ""}},
        {"Sec-WebSocket-Version", {"13", "8", "13, 8", " 13 ", "", "013"}},
        {"Sec-WebSocket-Key", {"dGhlIHNhbXBsZSBub25jZQ==", "", "x", "dGhlIHNhbXBsZSBub25jZQ==, dGhlIHNhbXBsZSBub25jZQ=="}},
        {"Content-Length", {"0", " 0", "00"}},
    };
    const auto pick = [&] {
        return random.bounded(4) == 0 ? char(random.bounded(256)) : telling.at(random.bounded(int(telling.size())));
    };
    QByteArray out = head;
    for (int round = 1 + random.bounded(2); round > 0; --round) {
        // The field lines, between the request line and the empty line that ends the head.
        QByteArrayList lines = out.split('\n');
        const auto fieldLines = [&] { return int(lines.size()) - 3; };   // request line, empty line, what follows it
        const int at = random.bounded(int(out.size()));
        switch (random.bounded(8)) {
        case 0: out.insert(at, pick()); continue;
        case 1: out.remove(at, 1); continue;
        case 2: out[at] = pick(); continue;
        case 3:
            for (int i = at, end = std::min(int(out.size()), at + 1 + random.bounded(12)); i < end; ++i)
                if ((out[i] >= 'a' && out[i] <= 'z') || (out[i] >= 'A' && out[i] <= 'Z')) out[i] = char(out[i] ^ 0x20);
            continue;
        case 4:
        case 5: {
            const auto& [name, choices] = values.at(random.bounded(int(values.size())));
            const QByteArray line = name + ": " + choices.at(random.bounded(int(choices.size()))) + "\r";
            const auto it = std::find_if(lines.begin() + 1, lines.end(), [&](const QByteArray& l) {
                return l.size() > name.size() && l.at(name.size()) == ':' && qstrnicmp(l.constData(), name.constData(), size_t(name.size())) == 0;
            });
            if (it != lines.end() && random.bounded(3) != 0) *it = line;
            else if (fieldLines() >= 0) lines.insert(1 + random.bounded(fieldLines() + 1), line);
            break;
        }
        case 6:
            if (fieldLines() <= 0) continue;
            if (const int i = 1 + random.bounded(fieldLines()); random.bounded(2) == 0) lines.insert(i, lines.at(i));
            else lines.removeAt(i);
            break;
        default: {
            if (fieldLines() < 0) continue;
            const QByteArrayList filler = tvtest::fillerFields(std::max(0, 90 + random.bounded(20) - fieldLines())).split('\n');
            for (qsizetype i = 0; i + 1 < filler.size(); ++i) lines.insert(1 + random.bounded(fieldLines() + 1), filler.at(i));
            break;
        }
        }
        out = lines.join('\n');
    }
    return out;
}

quint16 localPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 ? ntohs(a.sin_port) : 0;
}

}  // namespace

class TestWebServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;
    int m_port = 0;
    EventLog* m_events = nullptr;

    // As the timing engine does: every new client is answered with its connect push.
    QMetaObject::Connection answerConnectsWithAPush() {
        return connect(
            WebServer::events(), &WebServerEvents::SocketConnectOrClosed, this,
            [](const SocketConnectOrClosedArgs& e) {
                if (e.State == 1) WebServer::SendTextMessage(QStringLiteral("connect push"));
            },
            Qt::DirectConnection);
    }

    QString wsUrl(const QString& query = QString()) const { return QStringLiteral("ws://127.0.0.1:%1/ws%2").arg(m_port).arg(query); }

    QString peer(const QStringList& args) {
        Run r = run(kPython, QStringList{kPeer} + args);
        return QString::fromUtf8(r.out).trimmed();
    }

    // The namespace peer, made on first use; null (with the reason in m_nsFailure) when it
    // cannot be made here.
    std::unique_ptr<PeerNamespace> m_ns;
    QString m_nsFailure;
    PeerNamespace* netns() {
        if (!m_ns && m_nsFailure.isEmpty()) {
            auto made = std::make_unique<PeerNamespace>();
            m_nsFailure = made->create();
            if (m_nsFailure.isEmpty()) m_ns = std::move(made);
        }
        return m_ns.get();
    }
    // conn_peer.py from the namespace peer against this server.
    QString connPeer(const QString& host, const QStringList& args) {
        return m_ns->exec(QStringList{kPython, kConnPeer, host, QString::number(m_port)} + args);
    }

    // Fills the per-address limit of the address with 32 answered keep-alive connections,
    // each from and to it. The host's own end of the veth pair is no loopback address: it
    // counts per address.
    bool fillAddressLimit(RawConnections& held, const QByteArray& address) {
        return held.open(m_port, 32, "GET /config.js HTTP/1.1\r\nHost: x\r\n\r\n", address.constData(), address.constData()) &&
               tvtest::spinUntil([&] { return std::all_of(held.fds.begin(), held.fds.end(), [](int fd) { return waitingStatus(fd) == 200; }); },
                                 tvtest::scaled(10000));
    }

private slots:
    void initTestCase() {
        QVERIFY(tvtest::prepareServerData(m_dir.path()));
        m_root = WebServer::WebRootPath();
        m_events = new EventLog;
        m_port = tvtest::freePort();
        QCOMPARE(tvtest::startServer(m_port), 0);
        QVERIFY(WebServer::IsRunning());
        WebServer::updateNetCfg(QStringLiteral("127.0.0.1"), m_port);
    }

    void cleanupTestCase() {
        m_ns.reset();
        WebServer::Stop();
        delete m_events;
        Log::CloseAndFlush();
    }

    void contentTypes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        const char* table[][2] = {
            {"a.html", "text/html"}, {"a.HTM", "text/html"}, {"s.css", "text/css"}, {"x.js", "application/javascript"},
            {"d.json", "application/json"}, {"i.png", "image/png"}, {"i.jpg", "image/jpeg"}, {"i.JPEG", "image/jpeg"},
            {"i.gif", "image/gif"}, {"i.svg", "image/svg+xml"}, {"f.ico", "image/x-icon"}, {"t.txt", "text/plain"},
            {"x.xml", "text/xml"}, {"p.pdf", "application/pdf"}, {"a.zip", "application/zip"},
            {"a.rar", "application/x-rar-compressed"}, {"a.7z", "application/x-7z-compressed"}, {"m.mp3", "audio/mpeg"},
            {"v.mp4", "video/mp4"}, {"v.webm", "video/webm"}, {"f.woff", "font/woff"}, {"f.woff2", "font/woff2"},
            {"f.ttf", "font/ttf"}, {"f.otf", "font/otf"}, {"f.eot", "application/vnd.ms-fontobject"},
            {"noext", "application/octet-stream"}, {"dir.d/noext", "application/octet-stream"},
            {"a.exe", "application/octet-stream"}};
        for (auto& row : table) QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void contentTypes() {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(WebServer::GetContentType(path), type);
    }

    void servesTheWebRoot() {
        HttpAnswer home = get(m_port, QStringLiteral("/"));
        QCOMPARE(home.status, 200);
        QCOMPARE(home.contentType, QStringLiteral("text/html"));
        QVERIFY(home.body.contains("<html"));

        HttpAnswer config = get(m_port, QStringLiteral("/config.js"));
        QCOMPARE(config.status, 200);
        QCOMPARE(config.contentType, QStringLiteral("application/javascript"));
        QVERIFY(config.body.startsWith("\xEF\xBB\xBF"));
        QVERIFY(config.body.contains("'127.0.0.1'"));
        QVERIFY(config.body.contains(QByteArray("'") + QByteArray::number(m_port) + "'"));

        HttpAnswer fallback = get(m_port, QStringLiteral("/index_xx-YY.html"));
        QCOMPARE(fallback.status, 200);
        QFile index(m_root + QStringLiteral("/index.html"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QCOMPARE(fallback.body, index.readAll());

        // The escape stays in the name, so "a b.txt" is not what "/a%20b.txt" finds.
        QFile blank(m_root + QStringLiteral("/a b.txt"));
        QVERIFY(blank.open(QIODevice::WriteOnly));
        blank.write("blank");
        blank.close();
        HttpAnswer missing = get(m_port, QStringLiteral("/a%20b.txt"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.contentType, QStringLiteral("text/html"));
        QCOMPARE(missing.body, WebServer::NotFoundBody());

        QByteArray bytes(200000, Qt::Uninitialized);
        for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
        QFile bin(m_root + QStringLiteral("/blob.bin"));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        bin.write(bytes);
        bin.close();
        HttpAnswer blob = get(m_port, QStringLiteral("/blob.bin"));
        QCOMPARE(blob.status, 200);
        QCOMPARE(blob.contentType, QStringLiteral("application/octet-stream"));
        QVERIFY(blob.body == bytes);
    }

    // Nothing outside the web root is ever served, however the path is spelled.
    void traversalGetsThe404Page() {
        const QString data = commonFuns::DataFolder();
        QFile canary(data + QStringLiteral("/canary.txt"));
        QVERIFY(canary.open(QIODevice::WriteOnly));
        canary.write("CANARY-OUTSIDE");
        canary.close();
        QFile::remove(m_root + QStringLiteral("/link.txt"));
        QVERIFY(QFile::link(data + QStringLiteral("/canary.txt"), m_root + QStringLiteral("/link.txt")));
        QDir(m_root).mkpath(QStringLiteral("sub"));
        QFile::remove(m_root + QStringLiteral("/sub/up"));
        QVERIFY(QFile::link(data, m_root + QStringLiteral("/sub/up")));

        const QStringList forms = {
            "/../canary.txt", "/../../canary.txt", "/%2e%2e/canary.txt", "/%2E%2E/canary.txt", "/..%2fcanary.txt",
            "/....//canary.txt", "/..\\canary.txt", "/%5c..%5ccanary.txt", "/..%5ccanary.txt", "/%252e%252e/canary.txt",
            "/dist/../../canary.txt", "/dist/%2e%2e/%2e%2e/canary.txt", "//etc/passwd", "/%2fetc%2fpasswd",
            "/%c0%ae%c0%ae/canary.txt", "/.%2e/canary.txt", "/link.txt", "/sub/up/canary.txt", "/sub/up/tqsettings.json",
            "/../tqsettings.json", "/./../canary.txt", "/WebRoot/../canary.txt", "/%00/../canary.txt", "/.../canary.txt",
            "/sub", "/dist", "/plugin/wps/publish.html", "/C:/canary.txt"};
        QVERIFY(forms.size() >= 20);
        for (const QString& form : forms) {
            HttpAnswer a = get(m_port, form);
            QVERIFY2(a.status == 404, qPrintable(form + QStringLiteral(" gave %1").arg(a.status)));
            QVERIFY2(a.body == WebServer::NotFoundBody(), qPrintable(form));
            QVERIFY2(!a.body.contains("CANARY"), qPrintable(form));
        }
    }

    // Whatever a peer sends, the connection is closed before the program holds more than a
    // little of it: the peak resident size grows by less than a few MiB on each row.
    void hostileInputsAreClosed_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("awaitAnswer");
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<qint64>("limit");
        const QByteArray block(64 * 1024, 'a');
        const qint64 GiB = qint64(1) << 30;
        QByteArray pipelined;
        for (int i = 0; i < 1000; ++i) pipelined += "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QByteArray pings;
        for (int i = 0; i < 200; ++i) pings += clientFrame(0x9, QByteArray(125, 'p'));
        const QByteArray upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        QTest::newRow("1 GiB body by Content-Length")
            << QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n") << false << block << GiB;
        QTest::newRow("GET with a body") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n")
                                         << false << block << GiB;
        QTest::newRow("chunked body") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                      << false << QByteArray("10000\r\n" + block + "\r\n") << GiB;
        QTest::newRow("body after a head with bare line feeds")
            << QByteArray("POST / HTTP/1.1\nContent-Length: 1073741824\n\n") << false << block << GiB;
        QTest::newRow("256 MiB header line") << QByteArray("GET / HTTP/1.1\r\nX-Long: ") << false << block << (GiB / 4);
        QTest::newRow("256 MiB request line") << QByteArray("GET /") << false << block << (GiB / 4);
        QTest::newRow("50,000 pipelined GETs never read") << QByteArray() << false << pipelined << qint64(50 * pipelined.size());
        QTest::newRow("another method") << QByteArray("DELETE /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                        << false << QByteArray() << qint64(0);
        QTest::newRow("head never completed") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n") << false << QByteArray() << qint64(0);
        // The program answers every ping by itself; those pongs count toward the unsent limit.
        QTest::newRow("ping flood never read") << upgrade << true << pings << GiB;
        // Far fewer pongs than the unsent limit, which then stop moving: the client has
        // stopped reading all the same.
        QTest::newRow("pings, then silence, never read") << upgrade << true << pings << qint64(12 * pings.size());
        // An upgrade is only let go once the WebSocket layer has taken it; a head that only
        // looks like one is refused, and so is whatever follows it.
        const QByteArray host = "Host: 127.0.0.1\r\n";
        const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        const QByteArray looksLikeOne = "GET / HTTP/1.1\r\n" + host + "Upgrade: websocket\r\n\r\n";
        QTest::newRow("Upgrade header on a GET, then silence") << looksLikeOne << false << QByteArray() << qint64(0);
        QTest::newRow("Upgrade header on a GET, then pipelined GETs")
            << looksLikeOne << true << pipelined << qint64(50 * pipelined.size());
        QTest::newRow("Upgrade header on a GET, then a POST with a body")
            << looksLikeOne << true << QByteArray("POST / HTTP/1.1\r\nContent-Length: 409600\r\n\r\n" + block)
            << qint64(409600);
        QTest::newRow("two Upgrade headers") << QByteArray("GET /ws HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nUpgrade: websocket\r\n"
                                                           "Connection: Upgrade\r\n" + key + "Sec-WebSocket-Version: 13\r\n\r\n")
                                             << false << QByteArray() << qint64(0);
        QTest::newRow("upgrade without a key") << QByteArray("GET /ws HTTP/1.1\r\n" + host + "Upgrade: websocket\r\n"
                                                             "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n")
                                               << false << QByteArray() << qint64(0);
        QTest::newRow("upgrade without a version, then silence")
            << QByteArray("GET /ws HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key + "\r\n")
            << false << QByteArray() << qint64(0);
        QTest::newRow("handshake to another path, then silence")
            << QByteArray("GET /other HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n" + key +
                          "Sec-WebSocket-Version: 13\r\n\r\n")
            << false << QByteArray() << qint64(0);
    }
    void hostileInputsAreClosed() {
        QFETCH(QByteArray, head);
        QFETCH(bool, awaitAnswer);
        QFETCH(QByteArray, filler);
        QFETCH(qint64, limit);
        const qint64 before = statusKiB("VmRSS:");
        resetPeakRss();
        QVERIFY2(sendUntilClosed(m_port, head, awaitAnswer, filler, limit, tvtest::scaled(60000)), "the server kept the connection");
        const qint64 grown = statusKiB("VmHWM:") - before;
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed blocks in its quarantine, so there the peak measures
        // all that was ever allocated (a ping flood's many small frames), not what was held.
        QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
#else
        Q_UNUSED(grown);
#endif
        QCOMPARE(get(m_port, QStringLiteral("/config.js")).status, 200);
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 0; }));
    }

    // A head with a line that ends in a bare LF is answered 400 and closed at once, before
    // the server component sees any of it: its HTTP parser ends such a head in another
    // place than the WebSocket layer does, so the two would read two different requests.
    void bareLineFeedHeadsAreRefusedAtOnce_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("overCap");
        QTest::newRow("whole handshake") << QByteArray("GET /ws HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n")
                                         << false;
        QTest::newRow("GET ending in LF CRLF") << QByteArray("GET / HTTP/1.1\n\r\n") << false;
        // Only the empty line that ends the head is a bare LF: the HTTP parser ends the head
        // there and answers it, while a guard that waits for CRLF CRLF never finishes it.
        QTest::newRow("GET ending in a bare LF line") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\n") << false;
        QTest::newRow("POST with a body") << QByteArray("POST / HTTP/1.1\nContent-Length: 5\n\r\nhello") << false;
        QTest::newRow("two pipelined GETs") << QByteArray("GET / HTTP/1.1\n\r\nGET /config.js HTTP/1.1\n\r\n") << false;
        QTest::newRow("GET over the address limit") << QByteArray("GET / HTTP/1.1\n\r\n") << true;
    }
    void bareLineFeedHeadsAreRefusedAtOnce() {
        QFETCH(QByteArray, head);
        QFETCH(bool, overCap);
        RawConnections held;
        QByteArray address;
        if (overCap) {
            PeerNamespace* ns = netns();
            if (!ns) QSKIP(qPrintable(m_nsFailure));
            address = ns->hostAddr.toLatin1();
            QVERIFY(fillAddressLimit(held, address));
        }
        const int fd = connectTo(m_port, overCap ? address.constData() : nullptr, overCap ? address.constData() : nullptr);
        QVERIFY(fd >= 0);
        auto done = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
        // At once: well before the head deadline (10 s), which would close it too.
        bool closed = false;
        const QByteArray answer = readUntilClosed(fd, 5000, &closed);
        QVERIFY2(closed, "the connection was left open");
        QVERIFY2(answer.startsWith("HTTP/1.1 400 ") && answer.count("HTTP/1.1 ") == 1, answer.constData());
    }

    // The class of the last three findings, not its cases: for a corpus of heads (the head
    // table and browsers' heads changed at random in their bytes, case, token lists, fields
    // and field count: mutated), the guard and the server agree on what became of each:
    // refused (the guard answers a status and closes, or closes), answered as HTTP (the
    // guard held the connection to its HTTP rules when the answer came, and still does) or
    // upgraded (101, and the guard has let the WebSocket layer take it), never upgraded by
    // one and answered by the other. Some heads are read as a handshake by the guard's head
    // reader and as a plain request by the server (the table's 101 fields): the server's
    // word is the one that counts. The seed is printed; set TARNVEL_HEAD_SEED to replay it.
    void guardAndServerAgreeOnEveryHead() {
        bool seeded = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("TARNVEL_HEAD_SEED", &seeded));
        QRandomGenerator random(seeded ? seed : QRandomGenerator::global()->generate());
        const quint32 used = seeded ? seed : random.generate();
        random.seed(used);
        qInfo("head corpus seed %u (TARNVEL_HEAD_SEED=%u replays it)", used, used);
        struct Head {
            QByteArray bytes;
            QByteArray expected;   // the table's word, empty for a mutated head
        };
        QList<Head> corpus;
        for (const tvtest::HeadCase& c : tvtest::headTable())
            if (c.whole != "incomplete") corpus.append({c.bytes, c.served.isEmpty() ? c.whole : c.served});
        const QList<QByteArray> browsers = tvtest::browserHeads();
        for (int i = 0; i < 400; ++i) corpus.append({mutated(browsers.at(random.bounded(int(browsers.size()))), random), {}});
        QMap<QByteArray, int> seen;
        // The table's heads in one batch, each with an outcome due soon (a loaded machine
        // may take its time); the random ones in batches of 50, where a head the server
        // waits on for more gets a little time only (its deadline is 10 s).
        const qsizetype tableHeads = corpus.size() - 400;
        for (qsizetype first = 0; first < corpus.size(); first += first == 0 ? tableHeads : 50) {
            const QList<Head> batch = corpus.mid(first, first == 0 ? tableHeads : 50);
            const int waitMs = first == 0 ? tvtest::scaled(20000) : tvtest::scaled(3000);
            RawConnections conns;
            std::vector<QByteArray> received(size_t(batch.size()));
            std::vector<bool> closed(size_t(batch.size()), false);
            // What the guard took each connection for the moment its answer came, before any
            // deadline of the guard's could change it.
            std::vector<QString> guardAtAnswer(size_t(batch.size()));
            for (const Head& h : batch) {
                const int fd = connectTo(m_port);
                QVERIFY(fd >= 0);
                conns.fds.push_back(fd);
                QCOMPARE(::send(fd, h.bytes.constData(), size_t(h.bytes.size()), MSG_NOSIGNAL), ssize_t(h.bytes.size()));
            }
            // Until each has an answer's head or was closed.
            const auto settled = [&](size_t i) { return closed[i] || received[i].contains("\r\n\r\n"); };
            QElapsedTimer t;
            t.start();
            for (bool all = false; !all && t.elapsed() < waitMs;) {
                all = true;
                for (size_t i = 0; i < conns.fds.size(); ++i) {
                    if (settled(i)) continue;
                    char buffer[4096];
                    const ssize_t n = ::recv(conns.fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0) received[i].append(buffer, n);
                    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed[i] = true;
                    if (received[i].contains("\r\n\r\n")) guardAtAnswer[i] = tv::remote::guardStateOf(localPort(conns.fds[i]));
                    all = all && settled(i);
                }
                if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (size_t i = 0; i < conns.fds.size(); ++i) {
                const QByteArray& head = batch[qsizetype(i)].bytes;
                const QString guard = tv::remote::guardStateOf(localPort(conns.fds[i]));
                const QByteArray& answer = received[i];
                const QByteArray status = answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3) : QByteArray();
                QByteArray outcome;
                if (status == "101") {
                    // Upgraded: the WebSocket layer has taken the connection (as a client,
                    // or to close it), never the guard's HTTP rules.
                    outcome = "upgrade";
                    QVERIFY2(guard != QLatin1String("http") && guard != QLatin1String("upgrading"),
                             qPrintable(QStringLiteral("seed %1: upgraded while the guard holds it as %2: ").arg(used).arg(guard) +
                                        QString::fromLatin1(printable(head))));
                } else if (!status.isEmpty() && !QByteArrayList{"400", "405", "408", "413", "429", "431"}.contains(status)) {
                    // Answered as HTTP: held to the HTTP rules, or closed by the server
                    // after its answer, never waiting to be taken over.
                    outcome = "request";
                    const QString& atAnswer = guardAtAnswer[i];
                    QVERIFY2((guard == QLatin1String("http") || guard.isEmpty()) &&
                                 (atAnswer == QLatin1String("http") || atAnswer.isEmpty()),
                             qPrintable(QStringLiteral("seed %1: answered \"%2\" while the guard holds it as %3: ")
                                            .arg(used)
                                            .arg(QString::fromLatin1(printable(answer.left(answer.indexOf("\r\n")))),
                                                 atAnswer.isEmpty() || atAnswer == QLatin1String("http") ? guard : atAnswer) +
                                        QString::fromLatin1(printable(head))));
                } else if (guard.isEmpty()) {
                    // Refused by the guard: its answer, if any, then the close.
                    QVERIFY2(peerClosed(conns.fds[i], tvtest::scaled(5000)),
                             qPrintable(QStringLiteral("seed %1: neither open nor closed: ").arg(used) + QString::fromLatin1(printable(head))));
                    outcome = status.isEmpty() ? QByteArray("closed") : status;
                } else if (status.isEmpty() && guard == QLatin1String("http")) {
                    outcome = "incomplete";   // neither has taken a request from it yet
                } else {
                    QFAIL(qPrintable(QStringLiteral("seed %1: answered \"%2\" while the guard holds it as %3: ")
                                         .arg(used)
                                         .arg(QString::fromLatin1(printable(answer.left(answer.indexOf("\r\n"))))) .arg(guard) +
                                     QString::fromLatin1(printable(head))));
                }
                ++seen[outcome];
                const QByteArray& expected = batch[qsizetype(i)].expected;
                if (!expected.isEmpty())
                    QVERIFY2(outcome == expected, qPrintable(QStringLiteral("%1 where %2 was due: ").arg(QString::fromLatin1(outcome),
                                                                                                         QString::fromLatin1(expected)) +
                                                            QString::fromLatin1(printable(head))));
            }
        }
        QStringList counts;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) counts << QStringLiteral("%1 %2").arg(QString::fromLatin1(it.key())).arg(it.value());
        qInfo("%lld heads: %s", qlonglong(corpus.size()), qPrintable(counts.join(QStringLiteral(", "))));
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 0; }, tvtest::scaled(10000)));
    }

    // With the soft descriptor limit at 256 and 300 connections that never send a request,
    // the server stops taking descriptors well before the limit, so the rest of the program
    // still opens files and starts threads, and once the silent connections have passed
    // their deadline a loopback client is answered again.
    void aFullServerSparesTheProgramsDescriptors() {
        // The holder is another process with the usual limit; it connects when told to.
        QProcess holder;
        holder.start(kPython, {QStringLiteral("-c"), QStringLiteral(
            "import socket, sys\n"
            "sys.stdin.readline()\n"
            "held = [socket.create_connection(('127.0.0.1', %1)) for i in range(300)]\n"
            "print('ready', flush=True)\n"
            "sys.stdin.read()\n").arg(m_port)});
        QVERIFY(holder.waitForStarted(tvtest::scaled(10000)));
        auto stopHolder = qScopeGuard([&] {
            holder.closeWriteChannel();
            holder.waitForFinished(tvtest::scaled(10000));
        });
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 256;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        holder.write("go\n");
        QVERIFY(holder.waitForReadyRead(tvtest::scaled(20000)));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        // The server takes descriptors up to its reserve.
        QVERIFY(tvtest::spinUntil([&] { return openDescriptors() >= 100; }, tvtest::scaled(10000)));
        std::vector<int> files;
        for (int i = 0; i < 64; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const auto failed = std::count(files.begin(), files.end(), -1);
        for (int fd : files)
            if (fd >= 0) ::close(fd);
        QCOMPARE(failed, 0);
        std::thread([] {}).join();
        QVERIFY(tvtest::spinUntil([&] { return rawGet(m_port, "/config.js").first == 200; }, tvtest::scaled(40000)));
    }

    // A flood of bad requests makes the toolkit's server layers warn once per request: at
    // most 20 of their messages go on per 10 s, and the first after says how many were
    // dropped; other messages all pass.
    void qtServerMessagesAreLimited() {
        static QMutex lock;
        static QStringList seen;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (!m.contains(QLatin1String("limit-probe")) && !m.contains(QLatin1String("were dropped"))) return;
            QMutexLocker l(&lock);
            seen << m;
        });
        // Afterwards the limit sits in front of the toolkit's own handler again.
        auto restore = qScopeGuard([] {
            qInstallMessageHandler(nullptr);
            tv::remote::limitQtServerMessages();
        });
        tv::ManualClock manual;
        tv::setClock(&manual);
        auto realClock = qScopeGuard([] { tv::setClock(nullptr); });
        tv::remote::limitQtServerMessages();
        const QLoggingCategory http("qt.httpserver.request");
        const QLoggingCategory sockets("qt.websockets");
        const QLoggingCategory other("tarnvel.other");
        // A window of its own; its first message says what earlier tests' floods left dropped.
        manual.advance(std::chrono::seconds(60));
        qCWarning(http) << "limit-probe first";
        {
            QMutexLocker l(&lock);
            QVERIFY(!seen.isEmpty() && seen.last().contains(QLatin1String("limit-probe first")));
            seen.clear();
        }
        for (int i = 0; i < 500; ++i) qCWarning(http) << "limit-probe http" << i;
        for (int i = 0; i < 500; ++i) qCWarning(sockets) << "limit-probe socket" << i;
        for (int i = 0; i < 5; ++i) qCWarning(other) << "limit-probe other" << i;
        // Raised on the server's thread, the toolkit's own uncategorised warnings count too.
        std::unique_ptr<QThread> serverLike(QThread::create([] {
            for (int i = 0; i < 100; ++i) qWarning() << "limit-probe thread" << i;
        }));
        serverLike->setObjectName(QStringLiteral("WebServer"));
        serverLike->start();
        QVERIFY(serverLike->wait(tvtest::scaled(10000)));
        {
            QMutexLocker l(&lock);
            QCOMPARE(seen.filter(QStringLiteral("limit-probe other")).size(), 5);
            QCOMPARE(seen.size(), 5 + tv::remote::kQtServerMessagesPerWindow - 1);
            seen.clear();
        }
        manual.advance(tv::remote::kQtServerMessageWindow);
        qCWarning(http) << "limit-probe after the window";
        QMutexLocker l(&lock);
        QCOMPARE(seen, (QStringList{QStringLiteral("(1081 more messages of the server's toolkit layers were dropped)"),
                                    QStringLiteral("limit-probe after the window")}));
    }

    void messagesAndConnectionsRaiseEvents() {
        m_events->clear();
        QCOMPARE(peer({wsUrl(), QStringLiteral("send"), QStringLiteral("hello & more"), QStringLiteral("--binary")}),
                 QStringLiteral("sent"));
        QVERIFY(tvtest::spinUntil([&] { return m_events->entries().size() >= 3; }));
        QTest::qWait(tvtest::scaled(100));  // quiet time: an event too many would come within it
        const QStringList e = m_events->entries();
        QCOMPARE(e.size(), 3);   // connect, one text message, close; the binary frame raised nothing
        QVERIFY2(e[0].startsWith(QStringLiteral("state1 127.0.0.1:")), qPrintable(e[0]));
        const QString address = e[0].mid(7);
        QCOMPARE(e[1], QStringLiteral("msg ") + address + QStringLiteral(" hello & more"));
        QCOMPARE(e[2], QStringLiteral("state2 ") + address);
        QCOMPARE(WebServer::ClientCount(), 0);
    }

    // Frames from two threads reach every client complete and in each sender's order,
    // also while one client leaves.
    void broadcastsKeepOrder() {
        QProcess p;
        p.start(kPython, {kPeer, wsUrl(), QStringLiteral("collect"), QStringLiteral("3"), QStringLiteral("400"),
                          QStringLiteral("--close-one-after"), QStringLiteral("50")});
        QVERIFY(p.waitForReadyRead(tvtest::scaled(10000)));
        QCOMPARE(p.readLine().trimmed(), QByteArray("ready"));
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 3; }));
        QVERIFY(WebServer::SendTextMessage(QString()).isFinished());   // nothing to send
        auto sender = [](int t) {
            for (int i = 0; i < 200; ++i) WebServer::SendTextMessage(QStringLiteral("t%1-%2-").arg(t).arg(i) + QString(100, QLatin1Char('x')));
        };
        std::thread a(sender, 1), b(sender, 2);
        a.join();
        b.join();
        QVERIFY(p.waitForFinished(tvtest::scaled(30000)));
        const QJsonArray clients = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        QCOMPARE(clients.size(), 3);
        for (int c = 0; c < 3; ++c) {
            const QJsonArray frames = clients[c].toArray();
            QCOMPARE(frames.size(), c == 0 ? 50 : 400);
            int last[3] = {-1, -1, -1};
            for (const auto& v : frames) {
                const QStringList parts = v.toString().split(QLatin1Char('-'));
                const int t = parts[0].mid(1).toInt();
                const int i = parts[1].toInt();
                QCOMPARE(i, last[t] + 1);
                QCOMPARE(parts[2].size(), 100);
                last[t] = i;
            }
        }
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 0; }));
    }

    void upgradesAreChecked() {
        const QString page = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        struct Case {
            QStringList args;
            QString expected;
        } cases[] = {
            {{wsUrl(), QStringLiteral("probe")}, QStringLiteral("open")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), page}, QStringLiteral("open")},
            // The server's own page by any of its loopback names; a page on another port of
            // this machine is whoever wrote it, so it needs the key.
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://localhost:%1").arg(m_port)}, QStringLiteral("open")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://[::1]:%1").arg(m_port)}, QStringLiteral("open")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://localhost:3000")}, QStringLiteral("closed 1008")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://127.0.0.1:%1").arg(m_port + 1)}, QStringLiteral("closed 1008")},
            {{wsUrl(QStringLiteral("?key=") + WebServer::PairingKey()), QStringLiteral("probe"), QStringLiteral("--origin"),
              QStringLiteral("http://localhost:3000")}, QStringLiteral("open")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://evil.example")}, QStringLiteral("closed 1008")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("http://evil.example:%1").arg(m_port)}, QStringLiteral("closed 1008")},
            {{wsUrl(), QStringLiteral("probe"), QStringLiteral("--origin"), QStringLiteral("null")}, QStringLiteral("closed 1008")},
            {{QStringLiteral("ws://127.0.0.1:%1/other").arg(m_port), QStringLiteral("probe")}, QStringLiteral("closed 1008")},
            {{wsUrl(), QStringLiteral("big")}, QStringLiteral("closed 1009")},
        };
        m_events->clear();
        for (const Case& c : cases) {
            // A refusal is a close frame after the handshake: the peer waits for it as long as
            // a loaded machine may need, while an accepted peer only has to stay open briefly.
            const QStringList wait = c.expected.startsWith(QLatin1String("closed"))
                                         ? QStringList{QStringLiteral("--wait"), QStringLiteral("15")}
                                         : QStringList{};
            QCOMPARE(peer(c.args + wait), c.expected);
        }
        // Refused peers never entered the table, so only the five accepted ones (and the
        // big sender) raised connect and close events, and no message event came.
        QVERIFY(tvtest::spinUntil([&] { return m_events->entries().filter(QStringLiteral("state1")).size() >= 6; }));
        QTest::qWait(tvtest::scaled(200));  // quiet time: a message event would come within it
        for (const QString& e : m_events->entries()) QVERIFY2(!e.startsWith(QStringLiteral("msg")), qPrintable(e));
        QCOMPARE(m_events->entries().filter(QStringLiteral("state1")).size(), 6);
    }

    void pairingKeyAndPeerRules() {
        const QString key = WebServer::PairingKey();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch());
        QCOMPARE(WebServer::PairingKey(), key);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(commonFuns::DataFolder() + QStringLiteral("/pairing.key")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(WebServer::BuildWebLink(QStringLiteral("192.168.1.5"), 50000),
                 QStringLiteral("http://192.168.1.5:50000/#key=") + key);

        using namespace tv::remote;
        LocalIdentity me{key, 50000, {QStringLiteral("192.168.1.5")}, QStringLiteral("studio")};
        struct Case {
            const char* peer;
            const char* path;
            QString key;
            const char* origin;
            UpgradeVerdict verdict;
        } cases[] = {
            {"127.0.0.1", "/ws", {}, "", UpgradeVerdict::Accept},
            {"::1", "/ws", {}, "", UpgradeVerdict::Accept},
            {"::ffff:127.0.0.5", "/ws", {}, "", UpgradeVerdict::Accept},
            {"192.168.1.20", "/ws", {}, "", UpgradeVerdict::NeedsKey},
            {"192.168.1.20", "/ws", QStringLiteral("0123"), "", UpgradeVerdict::NeedsKey},
            {"192.168.1.20", "/ws", key.toUpper(), "", UpgradeVerdict::NeedsKey},
            {"192.168.1.20", "/ws", key, "http://192.168.1.5:50000", UpgradeVerdict::Accept},
            {"192.168.1.20", "/ws", key, "http://studio:50000", UpgradeVerdict::Accept},
            {"192.168.1.20", "/ws", key, "http://192.168.1.5:50001", UpgradeVerdict::ForeignOrigin},
            {"192.168.1.20", "/ws", key, "http://192.168.1.20:50000", UpgradeVerdict::ForeignOrigin},
            {"127.0.0.1", "/ws", {}, "https://evil.example", UpgradeVerdict::ForeignOrigin},
            {"127.0.0.1", "/ws", {}, "file://", UpgradeVerdict::ForeignOrigin},
            // A loopback peer needs no key without an Origin or from the server's own page
            // (http, a loopback name or this machine, the server's port); from any other
            // page of this machine it does.
            {"127.0.0.1", "/ws", {}, "http://localhost:50000", UpgradeVerdict::Accept},
            {"::1", "/ws", {}, "http://[::1]:50000", UpgradeVerdict::Accept},
            {"127.0.0.1", "/ws", {}, "http://127.0.0.1:50000", UpgradeVerdict::Accept},
            {"127.0.0.1", "/ws", {}, "http://192.168.1.5:50000", UpgradeVerdict::Accept},
            {"127.0.0.1", "/ws", {}, "http://studio:50000", UpgradeVerdict::Accept},
            {"127.0.0.1", "/ws", {}, "http://localhost:3000", UpgradeVerdict::NeedsKey},
            {"127.0.0.1", "/ws", {}, "http://127.0.0.1:50001", UpgradeVerdict::NeedsKey},
            {"::1", "/ws", {}, "http://localhost", UpgradeVerdict::NeedsKey},
            {"127.0.0.1", "/ws", {}, "https://localhost:50000", UpgradeVerdict::NeedsKey},
            {"127.0.0.1", "/ws", key, "http://localhost:3000", UpgradeVerdict::Accept},
            {"127.0.0.1", "/wss", {}, "", UpgradeVerdict::WrongPath},
            {"127.0.0.1", "/", {}, "", UpgradeVerdict::WrongPath},
        };
        for (const Case& c : cases) {
            UpgradeRequest r{QHostAddress(QString::fromLatin1(c.peer)), QString::fromLatin1(c.path), c.key,
                             QString::fromLatin1(c.origin)};
            QVERIFY2(checkUpgrade(r, me) == c.verdict, c.origin[0] ? c.origin : c.peer);
        }

        // Connections count per IPv4 address and per IPv6 /64; the loopback address only
        // counts toward the total.
        const char* groups[][2] = {
            {"127.0.0.1", ""}, {"127.0.0.9", ""}, {"::1", ""}, {"::ffff:127.0.0.5", ""},
            {"192.168.1.20", "192.168.1.20"}, {"::ffff:192.168.1.20", "192.168.1.20"},
            {"2001:db8:1:2::1", "2001:db8:1:2::/64"}, {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
            {"2001:db8:1:3::1", "2001:db8:1:3::/64"}, {"fe80::1234:5678", "fe80::/64"},
        };
        for (auto& g : groups) QCOMPARE(peerGroup(QHostAddress(QString::fromLatin1(g[0]))), QString::fromLatin1(g[1]));
    }

    // A peer in a network namespace of its own reaches the server over a veth pair: it is
    // refused without the pairing key and connects with it.
    void otherHostsNeedTheKey() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        const QString url = QStringLiteral("ws://%1:%2/ws").arg(ns->hostAddr).arg(m_port);
        // A refused peer waits for the close frame as long as a loaded machine may need.
        auto inNs = [&](const QString& target, const QString& wait = QStringLiteral("10")) {
            return ns->exec({kPython, kPeer, target, QStringLiteral("probe"), QStringLiteral("--wait"), wait});
        };
        m_events->clear();
        QCOMPARE(inNs(url), QStringLiteral("closed 1008"));
        QCOMPARE(inNs(url + QStringLiteral("?key=") + QString(32, QLatin1Char('0'))), QStringLiteral("closed 1008"));
        QCOMPARE(inNs(url + QStringLiteral("?key=") + WebServer::PairingKey(), QStringLiteral("0.3")), QStringLiteral("open"));
        QVERIFY(tvtest::spinUntil([&] { return m_events->entries().filter(QStringLiteral("state2")).size() == 1; }));
        QVERIFY(m_events->entries().first().startsWith(QStringLiteral("state1 ") + ns->peerAddr + QLatin1Char(':')));
    }

    // 32 connections from one address each send a GET with "Upgrade: websocket", then a POST
    // with a 400 KiB body, and close: every one gives its place back, none is left half
    // closed (CLOSE-WAIT), and the same address gets 32 answers again.
    void anAddressGetsItsPlacesBack() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        const QStringList from{QStringLiteral("--sources"), ns->peerAddr};
        QCOMPARE(connPeer(ns->hostAddr, QStringList{QStringLiteral("upgrade-body"), QStringLiteral("32")} + from), QStringLiteral("done"));
        QVERIFY2(tvtest::spinUntil([&] { return closeWaitCount(m_port) == 0; }, tvtest::scaled(15000)),
                 qPrintable(QStringLiteral("%1 connections in CLOSE-WAIT").arg(closeWaitCount(m_port))));
        QCOMPARE(connPeer(ns->hostAddr, QStringList{QStringLiteral("answered"), QStringLiteral("32")} + from), QStringLiteral("32"));
    }

    // 10,000 handshakes without the key from one address write a few lines to the main
    // log, not one each (they would roll it over what it held before a problem); a paired
    // client from there ends the streak and the log says how many more were refused.
    void refusedUpgradesAreLoggedOncePerStreak() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        const qsizetype before = mainLogLines().size();
        QCOMPARE(connPeer(ns->hostAddr, {QStringLiteral("handshakes"), QStringLiteral("10000"), QStringLiteral("--sources"), ns->peerAddr}),
                 QStringLiteral("done 10000"));
        const QList<QByteArray> lines = mainLogLines();
        QVERIFY2(lines.size() >= before, "the main log rolled over");
        QVERIFY2(lines.size() - before <= 3, qPrintable(QStringLiteral("%1 lines written").arg(lines.size() - before)));
        const QString url = QStringLiteral("ws://%1:%2/ws?key=%3").arg(ns->hostAddr).arg(m_port).arg(WebServer::PairingKey());
        QCOMPARE(ns->exec({kPython, kPeer, url, QStringLiteral("probe"), QStringLiteral("--wait"), QStringLiteral("0.3")}), QStringLiteral("open"));
        const QByteArray summary = " more WebSocket upgrades from " + ns->peerAddr.toLatin1() + " were refused";
        QVERIFY(tvtest::spinUntil([&] { return linesContaining(mainLogLines().mid(before), summary) == 1; }, tvtest::scaled(5000)));
    }

    // Handshakes reset by their peer right after they were sent, with the key and without:
    // each gives its place back, none is left in the listener, and the log never names
    // "unknown". (Which of them the server reads before their reset is a race the peer
    // mostly wins, on a loaded machine every time: the rows below make each case for sure.)
    void resetHandshakesGiveTheirPlacesBack() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        const qsizetype before = mainLogLines().size();
        const QStringList from{QStringLiteral("--sources"), ns->peerAddr};
        QCOMPARE(connPeer(ns->hostAddr, QStringList{QStringLiteral("handshakes"), QStringLiteral("300"), QStringLiteral("--reset"),
                                                    QStringLiteral("--key"), WebServer::PairingKey()} + from),
                 QStringLiteral("done 300"));
        QCOMPARE(connPeer(ns->hostAddr, QStringList{QStringLiteral("handshakes"), QStringLiteral("300"), QStringLiteral("--reset")} + from),
                 QStringLiteral("done 300"));
        // A handshake the WebSocket layer never finished keeps its place until the head
        // deadline (10 s) at most; then the address has all its 32 places again.
        QElapsedTimer waited;
        waited.start();
        QString answered;
        while ((answered = connPeer(ns->hostAddr, QStringList{QStringLiteral("answered"), QStringLiteral("32")} + from)) != QStringLiteral("32") &&
               waited.elapsed() < tvtest::scaled(30000)) {
        }
        QCOMPARE(answered, QStringLiteral("32"));
        // Each socket went with its WebSocket, or with its guard when its peer left before
        // the WebSocket layer read it: none is left behind in the listener.
        QVERIFY2(tvtest::spinUntil([] { return tv::remote::unguardedSockets() == 0; }, tvtest::scaled(15000)),
                 qPrintable(QStringLiteral("%1 sockets left in the listener").arg(tv::remote::unguardedSockets())));
        const QList<QByteArray> lines = mainLogLines().mid(before);
        for (const QByteArray& line : lines) QVERIFY2(!line.contains("from unknown"), line.constData());
    }

    // A handshake reset by its peer after the server handed it to the WebSocket layer but
    // before the layer read it (hand-overs held back until the reset is in) is no client:
    // its place comes back at once, not at the hand-over's deadline, no line names it
    // "unknown" and its socket goes. One reset once its 101 has come was a client: its
    // lines name its address and port.
    void aHandshakeWhosePeerLeftIsNoClient() {
        const QByteArray head = "GET /ws?key=" + WebServer::PairingKey().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                tvtest::kHandshakeFields + "\r\n";
        const qsizetype before = mainLogLines().size();
        for (const bool answered : {false, true}) {
            tv::remote::holdHandOvers(!answered);
            auto letGo = qScopeGuard([] { tv::remote::holdHandOvers(false); });
            const int fd = connectTo(m_port);
            QVERIFY(fd >= 0);
            const quint16 port = localPort(fd);
            QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
            if (answered) QVERIFY(tvtest::spinUntil([&] { return waitingStatus(fd) == 101; }, tvtest::scaled(5000)));
            else QVERIFY(tvtest::spinUntil([&] { return tv::remote::guardStateOf(port) == QLatin1String("upgrading"); }, tvtest::scaled(10000)));
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            const QByteArray named = "from 127.0.0.1:" + QByteArray::number(port);
            if (answered) {
                QVERIFY(tvtest::spinUntil([&] { return linesContaining(mainLogLines().mid(before), "WebSocket connection closed " + named) == 1; },
                                          tvtest::scaled(5000)));
                QCOMPARE(linesContaining(mainLogLines().mid(before), "WebSocket connection established " + named), 1);
                continue;
            }
            // Over loopback the reset is in the server's kernel once close returns; two
            // passes of the server's loop later the socket has read it.
            tv::remote::guardStateOf(port);
            tv::remote::guardStateOf(port);
            letGo.dismiss();
            tv::remote::holdHandOvers(false);
            QCOMPARE(tv::remote::guardStateOf(port), QString());
            QCOMPARE(WebServer::ClientCount(), 0);
        }
        QVERIFY2(tvtest::spinUntil([] { return tv::remote::unguardedSockets() == 0 && WebServer::ClientCount() == 0; }, tvtest::scaled(10000)),
                 qPrintable(QStringLiteral("%1 sockets left in the listener").arg(tv::remote::unguardedSockets())));
        for (const QByteArray& line : mainLogLines().mid(before)) QVERIFY2(!line.contains("from unknown"), line.constData());
    }

    // One IPv6 host may use any address of its /64: 40 connections from 40 addresses of one
    // network are counted together, so 32 are answered.
    void ipv6PeersCountPerNetwork() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        QCOMPARE(connPeer(ns->hostAddr6, {QStringLiteral("answered"), QStringLiteral("40"), QStringLiteral("--sources"),
                                          ns->peer6.join(QLatin1Char(','))}),
                 QStringLiteral("32"));
    }

    // A paired tab from an address that already holds its 32 connections is closed with 1008
    // (the page then says why) rather than dropped.
    void aPairedTabOverTheAddressLimitIsToldWhy() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        ConnectionHolder holder(QStringLiteral("ip"), ns->execArgs({kPython, kConnPeer, ns->hostAddr, QString::number(m_port),
                                                                     QStringLiteral("hold"), QStringLiteral("32"), QStringLiteral("--get"),
                                                                     QStringLiteral("--sources"), ns->peerAddr}));
        QCOMPARE(holder.held(), QByteArray("held 32"));
        const QString url = QStringLiteral("ws://%1:%2/ws?key=%3").arg(ns->hostAddr).arg(m_port).arg(WebServer::PairingKey());
        QCOMPARE(ns->exec({kPython, kPeer, url, QStringLiteral("probe"), QStringLiteral("--wait"), QStringLiteral("10")}),
                 QStringLiteral("closed 1008"));
    }

    // Over the address limit, a request the server answers as HTTP is answered 429 and
    // closed: a plain GET by the guard once it has read the head, and a head the guard's
    // reader takes for a handshake but the server answers as a request (past 100 fields the
    // HTTP parser drops them all) when the server comes to answer it. A handshake the
    // server hands on is closed with 1008 instead (above).
    void requestsOverTheAddressLimitAreRefused() {
        PeerNamespace* ns = netns();
        if (!ns) QSKIP(qPrintable(m_nsFailure));
        const QByteArray address = ns->hostAddr.toLatin1();
        RawConnections held;
        QVERIFY(fillAddressLimit(held, address));
        const QByteArrayList heads = {"GET /version.txt HTTP/1.1\r\nHost: x\r\n\r\n",
                                      "GET /version.txt HTTP/1.1\r\nHost: x\r\n" + tvtest::kHandshakeFields + tvtest::fillerFields(96) + "\r\n"};
        for (const QByteArray& head : heads) {
            const int fd = connectTo(m_port, address.constData(), address.constData());
            QVERIFY(fd >= 0);
            auto done = qScopeGuard([fd] { ::close(fd); });
            QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
            bool closed = false;
            const QByteArray answer = readUntilClosed(fd, tvtest::scaled(5000), &closed);
            QVERIFY2(closed, "the connection was left open");
            QVERIFY2(answer.startsWith("HTTP/1.1 429 ") && answer.count("HTTP/1.1 ") == 1, answer.constData());
        }
    }

    // A connection handed to the WebSocket layer may send nothing before the layer has
    // answered its handshake (a client waits for the 101): a byte sent meanwhile refuses
    // it, with neither a 101 nor a client. The layer is held back (holdHandOvers) so that
    // the byte surely comes first; held and let go without one, the handshake is answered
    // and the client paired as ever.
    void bytesBeforeTheAnswerRefuseAHandOver() {
        const QByteArray head = "GET /ws?key=" + WebServer::PairingKey().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                tvtest::kHandshakeFields + "\r\n";
        for (const bool early : {false, true}) {
            tv::remote::holdHandOvers(true);
            auto letGo = qScopeGuard([] { tv::remote::holdHandOvers(false); });
            const int fd = connectTo(m_port);
            QVERIFY(fd >= 0);
            auto done = qScopeGuard([fd] { ::close(fd); });
            const quint16 port = localPort(fd);
            QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
            QVERIFY(tvtest::spinUntil([&] { return tv::remote::guardStateOf(port) == QLatin1String("upgrading"); }, tvtest::scaled(10000)));
            if (early) {
                const QByteArray frame = clientFrame(0x1, "early");
                QCOMPARE(::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), ssize_t(frame.size()));
                // In the server's kernel once it has acknowledged the frame.
                QVERIFY(tvtest::spinUntil([&] {
                    int unacknowledged = -1;
                    return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
                }, tvtest::scaled(5000)));
            }
            letGo.dismiss();
            tv::remote::holdHandOvers(false);
            if (early) {
                bool closed = false;
                const QByteArray answer = readUntilClosed(fd, tvtest::scaled(5000), &closed);
                QVERIFY2(closed, "the connection was left open");
                QVERIFY2(answer.isEmpty(), answer.constData());
                QVERIFY(tv::remote::guardStateOf(port).isEmpty());
                QCOMPARE(WebServer::ClientCount(), 0);
            } else {
                QVERIFY(tvtest::spinUntil([&] { return waitingStatus(fd) == 101; }, tvtest::scaled(5000)));
                QVERIFY(tvtest::spinUntil([&] { return tv::remote::guardStateOf(port) == QLatin1String("websocket"); }, tvtest::scaled(5000)));
                QCOMPARE(WebServer::ClientCount(), 1);
            }
        }
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 0; }, tvtest::scaled(10000)));
    }

    // With all 400 places held by idle keep-alive connections (each within every limit), a
    // paired client still gets in and receives its connect push within 5 s. Newcomers after
    // it close the longest idle HTTP connections, never the paired client.
    void aFullTableLetsAPairedClientIn() {
        ConnectionHolder holder(kPython, {kConnPeer, QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("hold"),
                                          QStringLiteral("400"), QStringLiteral("--get")});
        QCOMPARE(holder.held(), QByteArray("held 400"));
        QVERIFY2(rawGet(m_port, "/config.js").first == 200, "a newcomer to a full table of idle connections");
        const QMetaObject::Connection push = answerConnectsWithAPush();
        auto dropPush = qScopeGuard([&] { disconnect(push); });
        QElapsedTimer waited;
        waited.start();
        tvtest::LoopbackClient phone(m_port, QStringLiteral("?key=") + WebServer::PairingKey());
        QVERIFY2(phone.waitFrames(1, tvtest::scaled(20000)), qPrintable(QStringLiteral("no connect push after %1 ms").arg(waited.elapsed())));
        QCOMPARE(phone.frames().first(), QStringLiteral("connect push"));
        // 20 newcomers that stay (keep-alive) each take the place of a held connection.
        RawConnections newcomers;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(newcomers.open(m_port, 1, "GET /config.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            QVERIFY2(tvtest::spinUntil([&] { return waitingStatus(newcomers.fds.back()) == 200; }, tvtest::scaled(10000)),
                     qPrintable(QStringLiteral("newcomer %1 was not answered").arg(i)));
        }
        QVERIFY(tvtest::spinUntil([&] { return phone.socket().state() != QAbstractSocket::ConnectedState; }, tvtest::scaled(500)) == false);  // quiet time
        const QByteArray closed = holder.release();
        QVERIFY2(closed.startsWith("closed_by_server ") && closed.mid(17).toInt() >= 21, closed.constData());
    }

    // A paired client connected before the table filled is its longest idle connection,
    // and still never the one a newcomer replaces.
    void aFullTableNeverClosesAPairedClient() {
        tvtest::LoopbackClient early(m_port);
        QVERIFY(early.waitConnected());
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 1; }));
        ConnectionHolder holder(kPython, {kConnPeer, QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("hold"),
                                          QStringLiteral("400")});
        QCOMPARE(holder.held(), QByteArray("held 400"));
        RawConnections newcomers;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(newcomers.open(m_port, 1, "GET /config.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            QVERIFY2(tvtest::spinUntil([&] { return waitingStatus(newcomers.fds.back()) == 200; }, tvtest::scaled(10000)),
                     qPrintable(QStringLiteral("newcomer %1 was not answered").arg(i)));
        }
        WebServer::SendTextMessage(QStringLiteral("still paired"));
        QVERIFY(early.waitFrames(1, tvtest::scaled(5000)));
        QCOMPARE(early.socket().state(), QAbstractSocket::ConnectedState);
        const QByteArray closed = holder.release();
        QVERIFY2(closed.startsWith("closed_by_server ") && closed.mid(17).toInt() >= 20, closed.constData());
    }

    // 400 places held by handshakes the WebSocket layer never takes, each reopened as soon
    // as it is closed: a paired client still gets in and receives its connect push within 5 s.
    void untakenHandshakesLeaveRoomForAPairedClient_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("bare-LF handshakes") << QByteArray("GET /ws HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                                                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n");
        // The HTTP parser answers these as plain GETs; read line by line they are handshakes.
        QTest::newRow("folded handshakes") << QByteArray("GET /version.txt HTTP/1.1\r\nHost: x\r\n Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }
    void untakenHandshakesLeaveRoomForAPairedClient() {
        QFETCH(QByteArray, head);
        const int before = openDescriptors();
        ConnectionHolder holder(kPython, {kConnPeer, QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("churn"),
                                          QStringLiteral("400"), QStringLiteral("--head"), QString::fromLatin1(head.toHex())});
        QCOMPARE(holder.held(), QByteArray("held 400"));
        // The phone comes once the server has taken all 400, if they stay (a server that
        // closes them at once never holds them all, so this wait is not an assertion).
        tvtest::spinUntil([&] { return openDescriptors() >= before + 400; }, tvtest::scaled(3000));
        const QMetaObject::Connection push = answerConnectsWithAPush();
        auto dropPush = qScopeGuard([&] { disconnect(push); });
        QElapsedTimer waited;
        waited.start();
        tvtest::LoopbackClient phone(m_port, QStringLiteral("?key=") + WebServer::PairingKey());
        // The promise to a phone: in within 5 s, whatever holds the table.
        QVERIFY2(phone.waitFrames(1, 5000), qPrintable(QStringLiteral("no connect push after %1 ms").arg(waited.elapsed())));
        QCOMPARE(phone.frames().first(), QStringLiteral("connect push"));
        QVERIFY(holder.release().startsWith("reopened "));
    }

    // 128 connections that each send a GET with "Upgrade: websocket" and, once it is
    // answered, 100 pipelined GETs, never reading: the program's descriptors stay bounded
    // (one per connection and the files open for answers), and every connection is closed.
    void pipelinedGetsPastTheHeadKeepDescriptorsBounded() {
        const int before = openDescriptors();
        std::atomic<bool> sampling{true};
        std::atomic<int> peak{before};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), openDescriptors());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QFile file(m_root + QStringLiteral("/pipelined.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(1 << 20));   // streamed from its file, not answered from memory
        file.close();
        auto removeFile = qScopeGuard([&] { file.remove(); });
        QByteArray pipelined;
        for (int i = 0; i < 100; ++i) pipelined += "GET /pipelined.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        auto stopSampling = qScopeGuard([&] {
            sampling = false;
            sampler.join();
        });
        RawConnections attack;
        QVERIFY(attack.open(m_port, 128, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n"));
        for (int fd : attack.fds) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, tvtest::scaled(10000));   // the answer, or the close
            (void)!::send(fd, pipelined.constData(), static_cast<size_t>(pipelined.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        QVERIFY(tvtest::spinUntil([&] { return std::all_of(attack.fds.begin(), attack.fds.end(), [](int fd) { return peerClosed(fd, 0); }); }, tvtest::scaled(45000)));
        attack.closeAll();
        stopSampling.dismiss();
        sampling = false;
        sampler.join();
        // 128 of our ends, 128 of the server's, the files open for answers, and some slack.
        QVERIFY2(peak - before <= 128 + 128 + 64 + 32, qPrintable(QStringLiteral("%1 descriptors at the peak, %2 before").arg(peak).arg(before)));
    }

    // Answers that are not read keep their files open: at most 64 are open at once, and the
    // requests beyond are answered 503 with a retry after a second.
    void filesOpenForAnswersAreBounded() {
        const QString big = QFileInfo(m_root).canonicalFilePath() + QStringLiteral("/big.bin");
        QVERIFY(writeBigSparseFile(big));
        auto removeBig = qScopeGuard([&] { QFile::remove(big); });
        RawConnections readers;
        QVERIFY(readers.open(m_port, 100, "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const std::vector<int>& fds = readers.fds;
        QVERIFY(tvtest::spinUntil([&] { return std::all_of(fds.begin(), fds.end(), [](int fd) { return waitingStatus(fd) != 0; }); }, tvtest::scaled(30000)));
        const auto served = std::count_if(fds.begin(), fds.end(), [](int fd) { return waitingStatus(fd) == 200; });
        const auto busy = std::count_if(fds.begin(), fds.end(), [](int fd) { return waitingStatus(fd) == 503; });
        QCOMPARE(served + busy, qint64(100));
        QVERIFY2(served <= 64, qPrintable(QStringLiteral("%1 answered with the file").arg(served)));
        QVERIFY2(descriptorsOn(big) <= 64, qPrintable(QStringLiteral("%1 descriptors on the file").arg(descriptorsOn(big))));
        readers.closeAll();
        QVERIFY(tvtest::spinUntil([&] { return descriptorsOn(big) == 0; }, tvtest::scaled(10000)));
        QCOMPARE(get(m_port, QStringLiteral("/config.js")).status, 200);
    }

    // 64 answers that are never read (the most files open for answers at once) and 336
    // paired clients fill the table: once the answers have stopped moving for a few
    // seconds, a newcomer takes the place of one.
    void stalledAnswersLeaveRoomForANewcomer() {
        const QString big = QFileInfo(m_root).canonicalFilePath() + QStringLiteral("/stalled.bin");
        QVERIFY(writeBigSparseFile(big));
        auto removeBig = qScopeGuard([&] { QFile::remove(big); });
        RawConnections readers;
        QVERIFY(readers.open(m_port, 64, "GET /stalled.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        QVERIFY(tvtest::spinUntil([&] { return std::all_of(readers.fds.begin(), readers.fds.end(), [](int fd) { return waitingStatus(fd) == 200; }); },
                                  tvtest::scaled(20000)));
        const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        ConnectionHolder paired(kPython, {kConnPeer, QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("hold"),
                                          QStringLiteral("336"), QStringLiteral("--head"), QString::fromLatin1(handshake.toHex())});
        QCOMPARE(paired.held(), QByteArray("held 336"));
        QVERIFY2(tvtest::spinUntil([&] { return rawGet(m_port, "/config.js").first == 200; }, tvtest::scaled(20000)),
                 "no newcomer got in while the answers stood still");
        QVERIFY(paired.release().startsWith("closed_by_server 0"));
    }

    // Many clients come and go while frames are being sent; the table ends empty.
    void connectDisconnectCyclesLeaveAnEmptyTable() {
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            int i = 0;
            while (sending) WebServer::SendTextMessage(QStringLiteral("frame %1").arg(++i)).waitForFinished();
        });
        for (int round = 0; round < 50; ++round) {
            std::vector<std::unique_ptr<tvtest::LoopbackClient>> clients;
            for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<tvtest::LoopbackClient>(m_port));
            for (auto& c : clients) QVERIFY(c->waitConnected());
            for (auto& c : clients) c->socket().sendTextMessage(QStringLiteral("ping"));
            if (round % 2) {
                for (auto& c : clients) c->socket().abort();
            } else {
                for (auto& c : clients) c->socket().close();
            }
            clients.clear();
        }
        sending = false;
        sender.join();
        QVERIFY(tvtest::spinUntil([] { return WebServer::ClientCount() == 0; }, tvtest::scaled(10000)));
    }

    // A local writer of the web root swaps links, FIFOs and files in and out of the place a
    // request names: what is served is always the checked regular file inside, and the
    // server never waits on a FIFO.
    void servesTheFileThatWasChecked() {
        const QString outside = commonFuns::DataFolder() + QStringLiteral("/canary.txt");
        QFile canary(outside);
        QVERIFY(canary.open(QIODevice::WriteOnly));
        canary.write("CANARY-OUTSIDE");
        canary.close();
        const QByteArray place = QFile::encodeName(m_root + QStringLiteral("/swap.txt"));
        const QByteArray spare = QFile::encodeName(m_root + QStringLiteral("/swap.tmp"));
        const QByteArray fifo = QFile::encodeName(m_root + QStringLiteral("/fifo.txt"));
        ::unlink(fifo.constData());
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(rawGet(m_port, "/fifo.txt").first, 404);

        std::atomic<bool> swapping{true};
        std::thread swapper([&] {
            for (int round = 0; swapping; ++round) {
                ::unlink(spare.constData());
                if (round % 3 == 0) {
                    if (::symlink(QFile::encodeName(outside).constData(), spare.constData()) != 0) continue;
                } else if (round % 3 == 1) {
                    if (::mkfifo(spare.constData(), 0600) != 0) continue;
                } else {
                    const int fd = ::open(spare.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    if (fd < 0) continue;
                    (void)!::write(fd, "inside", 6);
                    ::close(fd);
                }
                ::rename(spare.constData(), place.constData());
            }
        });
        // At least 1500 requests, and on until one came while the place held the plain file
        // (on a loaded machine the swapper may run seldom or often between two requests).
        int served = 0;
        QElapsedTimer asking;
        asking.start();
        for (int i = 0; i < 1500 || (served == 0 && asking.elapsed() < tvtest::scaled(120000)); ++i) {
            const auto [status, body] = rawGet(m_port, "/swap.txt");
            QVERIFY2(status == 200 || status == 404, qPrintable(QStringLiteral("request %1 gave %2").arg(i).arg(status)));
            QVERIFY2(!body.contains("CANARY"), "a file outside the web root was served");
            if (status == 200) {
                QCOMPARE(body, QByteArray("inside"));
                ++served;
            }
        }
        swapping = false;
        swapper.join();
        QVERIFY2(served > 0, "no request came while the place held the plain file");
        ::unlink(place.constData());
        ::unlink(fifo.constData());
    }

    void webRootIsUnpackedOncePerVersion() {
        const QString index = m_root + QStringLiteral("/index.html");
        QFile::remove(m_root + QStringLiteral("/version.txt"));
        QVERIFY(WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), m_port));
        for (const char* name : {"configTMP.js", "tqestyle.css", "index.html", "indexTMP.html", "version.txt",
                                 "config.js", "index_en-US.html"})
            QVERIFY2(QFile::exists(m_root + QLatin1Char('/') + QLatin1String(name)), name);
        QFile page(m_root + QStringLiteral("/index_en-US.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray pageBytes = page.readAll();
        QVERIFY(pageBytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!pageBytes.contains("{{"));

        auto edit = [&] {
            QFile f(index);
            if (!f.open(QIODevice::Append)) return false;
            f.write("<!--edited-->");
            return true;
        };
        auto edited = [&] {
            QFile f(index);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("<!--edited-->");
        };
        QVERIFY(edit());
        QVERIFY(WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), m_port));
        QVERIFY(edited());   // same version: nothing unpacked

        QFile v(m_root + QStringLiteral("/version.txt"));
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("0.0.1-old");
        v.close();
        QVERIFY(WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), m_port));
        QVERIFY(!edited());   // another version: unpacked again

        // A version file that cannot be read counts as another version.
        QVERIFY(edit());
        QFile::remove(m_root + QStringLiteral("/version.txt"));
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("version.txt")));
        QVERIFY(!WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), m_port));   // cannot write over a folder
        QVERIFY(QDir(m_root).rmdir(QStringLiteral("version.txt")));
        QVERIFY(WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), m_port));
        QVERIFY(!edited());

        // Only an IP literal reaches config.js.
        WebServer::updateNetCfg(QStringLiteral("'; alert(1); '"), m_port);
        QFile cfg(m_root + QStringLiteral("/config.js"));
        QVERIFY(cfg.open(QIODevice::ReadOnly));
        QVERIFY(cfg.readAll().contains("var netIP = '';"));
        WebServer::updateNetCfg(QStringLiteral("127.0.0.1"), m_port);
    }

    void archivesAreCheckedBeforeUnpacking() {
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("root"));
        const QString outside = work.path();

        QFile damaged(work.filePath(QStringLiteral("damaged.zip")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("PK\x03\x04 this is not really an archive");
        damaged.close();
        QVERIFY(!WebServer::ExtractEmbeddedZip(damaged.fileName(), target));
        QVERIFY(!WebServer::ExtractEmbeddedZip(work.filePath(QStringLiteral("missing.zip")), target));

        const QList<QStringList> evil = {
            {QStringLiteral("ok.txt"), QStringLiteral("../evil.txt")},
            {QStringLiteral("ok.txt"), QStringLiteral("/tmp/tarnvel-evil-abs.txt")},
            {QStringLiteral("ok.txt"), QStringLiteral("a/../../evil.txt")},
            {QStringLiteral("ok.txt"), QStringLiteral("..\\evil.txt")},
            {QStringLiteral("ok.txt"), QStringLiteral("link->../evil.txt")},
        };
        int n = 0;
        for (const QStringList& entries : evil) {
            const QString zip = work.filePath(QStringLiteral("evil%1.zip").arg(++n));
            QVERIFY(writeZip(zip, entries));
            QVERIFY2(!WebServer::ExtractEmbeddedZip(zip, target), qPrintable(entries.last()));
            QVERIFY(!QFile::exists(outside + QStringLiteral("/evil.txt")));
            QVERIFY(!QFile::exists(QStringLiteral("/tmp/tarnvel-evil-abs.txt")));
            QVERIFY2(!QFile::exists(target + QStringLiteral("/ok.txt")), "nothing is written from a bad archive");
        }
        const QString good = work.filePath(QStringLiteral("good.zip"));
        QVERIFY(writeZip(good, {QStringLiteral("dir/"), QStringLiteral("dir/a.txt"), QStringLiteral("b.txt"),
                                QStringLiteral("deep/er/c.txt")}));
        // Links to folders elsewhere already sit where the archive has folders: they are
        // replaced by real folders, and nothing lands outside.
        const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/er")));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(elsewhere, target + QStringLiteral("/dir")));
        QVERIFY(QFile::link(elsewhere, target + QStringLiteral("/deep")));
        QVERIFY(WebServer::ExtractEmbeddedZip(good, target));
        QVERIFY(QDir(elsewhere).entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(elsewhere + QStringLiteral("/er")).entryList(QDir::Files).isEmpty());
        for (const char* folder : {"/dir", "/deep", "/deep/er"})
            QVERIFY2(QFileInfo(target + QLatin1String(folder)).isDir() && !QFileInfo(target + QLatin1String(folder)).isSymLink(), folder);
        QVERIFY(QFile::exists(target + QStringLiteral("/deep/er/c.txt")));
        QVERIFY(QFile::exists(target + QStringLiteral("/dir/a.txt")));
        QVERIFY(QFile::exists(target + QStringLiteral("/b.txt")));
        // The server keeps serving whatever happened to an archive.
        QVERIFY(WebServer::IsRunning());
    }

    void addressLists() {
        const QList<NetAdapterInfo> table = {
            adapter(QStringLiteral("lo"), QStringLiteral("lo"), QString(), {QStringLiteral("127.0.0.1")}, true,
                    NetAdapterInfo::Kind::Loopback),
            adapter(QStringLiteral("wlan0"), QStringLiteral("wlan0"), QStringLiteral("3c:22:fb:00:00:01"), {QStringLiteral("192.168.1.20")}),
            adapter(QStringLiteral("vmnet1"), QStringLiteral("vmnet1"), QStringLiteral("aa:bb:cc:00:00:01"), {QStringLiteral("172.16.5.1")}),
            adapter(QStringLiteral("ens33"), QStringLiteral("ens33"), QStringLiteral("00:0c:29:12:34:56"), {QStringLiteral("10.0.0.5")}),
            adapter(QStringLiteral("docker0"), QStringLiteral("docker0"), QStringLiteral("02:42:ac:11:00:01"), {QStringLiteral("172.17.0.1")}),
            adapter(QStringLiteral("br0"), QStringLiteral("Bridge"), QStringLiteral("52:54:00:00:00:02"), {QStringLiteral("192.168.122.1")}),
            adapter(QStringLiteral("eth1"), QStringLiteral("eth1"), QStringLiteral("3c:22:fb:00:00:02"), {QStringLiteral("192.168.7.7")}, false),
            adapter(QStringLiteral("eth2"), QStringLiteral("eth2"), QStringLiteral("3c:22:fb:00:00:03"), {QStringLiteral("192.168.1.20")}),
            adapter(QStringLiteral("tun0"), QStringLiteral("tun0"), QString(), {QStringLiteral("10.8.0.2")}, true, NetAdapterInfo::Kind::Tunnel),
            adapter(QStringLiteral("eth3"), QStringLiteral("eth3"), QStringLiteral("3c:22:fb:00:00:04"), {}),
        };
        NetAdapterInfo v6 = adapter(QStringLiteral("eth4"), QStringLiteral("eth4"), QString(), {});
        v6.ipv6 << QStringLiteral("fe80::1");
        QList<NetAdapterInfo> all = table;
        all << v6;
        WebServer::GetAllLocalIPAddressesFrom(all);
        QVERIFY(WebServer::AddressesReady().isFinished());
        QCOMPARE(WebServer::AllAddresses(), (QStringList{"10.8.0.2", "192.168.122.1", "172.17.0.1", "10.0.0.5",
                                                         "172.16.5.1", "192.168.1.20"}));
        QCOMPARE(WebServer::PhysicalAddresses(), (QStringList{"192.168.122.1", "192.168.1.20"}));

        // Only a loopback interface: two empty lists and a completed signal.
        WebServer::GetAllLocalIPAddressesFrom({table.first()});
        QVERIFY(WebServer::AllAddresses().isEmpty());
        QVERIFY(WebServer::PhysicalAddresses().isEmpty());
        QVERIFY(WebServer::AddressesReady().isFinished());

        // The system's own interfaces list no loopback address.
        WebServer::GetAllLocalIPAddressesAsync();
        for (const QString& a : WebServer::AllAddresses()) QVERIFY2(!a.startsWith(QStringLiteral("127.")), qPrintable(a));

        QVERIFY(WebServer::IsVirtualAdapter(adapter(QStringLiteral("x"), QStringLiteral("Hyper-V Virtual Ethernet"), QString(), {})));
        QVERIFY(WebServer::IsVirtualAdapter(adapter(QStringLiteral("vnic0"), QString(), QString(), {})));
        QVERIFY(WebServer::IsVirtualAdapter(adapter(QStringLiteral("e"), QString(), QStringLiteral("08-00-27-00-00-01"), {})));
        QVERIFY(!WebServer::IsVirtualAdapter(adapter(QStringLiteral("wlp2s0"), QStringLiteral("Wi-Fi"), QStringLiteral("3c:22:fb:00:00:01"), {})));
    }

    void stopAndABusyPort() {
        m_events->clear();
        QCOMPARE(WebServer::Stop().result(), true);
        QCOMPARE(WebServer::Stop().result(), false);
        QCOMPARE(m_events->entries(), QStringList{QStringLiteral("stopped")});
        QVERIFY(!WebServer::IsRunning());
        QCOMPARE(WebServer::SendTextMessage(QStringLiteral("nobody")).isFinished(), true);

        // Something else listens on the port: -30 after three seconds, nothing raised. The
        // holder takes a port the system hands out, so no other process can win it first, and
        // the three seconds run on a manual clock, so a loaded machine cannot stretch them.
        // The clock moves in the start's own 100 ms steps and stops at three seconds, where
        // the start must have given up.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const int port = holder.serverPort();
        QVERIFY(WebServer::IsPortInUse(port));
        m_events->clear();
        tv::ManualClock manual;
        tv::setClock(&manual);
        auto realClock = qScopeGuard([] { tv::setClock(nullptr); });
        QFuture<int> busy = WebServer::Start(port);
        for (int step = 0; step < 30; ++step) {
            QVERIFY(manual.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));   // the start waits on the clock between probes
            QVERIFY(!busy.isFinished());           // and does not give up before three seconds
            manual.advance(std::chrono::milliseconds(100));
        }
        QVERIFY(tvtest::spinUntil([&] { return busy.isFinished(); }, tvtest::scaled(10000)));
        QCOMPARE(busy.result(), -30);
        QVERIFY(m_events->entries().isEmpty());
        QVERIFY(!WebServer::IsRunning());

        // A stop while a start waits for the port calls that start off at once: the program's
        // quit stops the server and must not wait out the three seconds (its watchdog would
        // end the quit first). The clock does not move here.
        QFuture<int> calledOff = WebServer::Start(port);
        QVERIFY(manual.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        QCOMPARE(WebServer::Stop().result(), false);  // nothing was running yet
        QVERIFY(tvtest::spinUntil([&] { return calledOff.isFinished(); }, tvtest::scaled(10000)));
        QCOMPARE(calledOff.result(), -30);
        QVERIFY(m_events->entries().isEmpty());
        QVERIFY(!WebServer::IsRunning());
        tv::setClock(nullptr);
        realClock.dismiss();
        holder.close();

        // And it starts again on our port.
        QCOMPARE(tvtest::startServer(m_port), 0);
        QCOMPARE(WebServer::LastErrorCode(), 0);
        QCOMPARE(m_events->entries(), QStringList{QStringLiteral("running")});
    }
};

QTEST_GUILESS_MAIN(TestWebServer)
#include "test_web_server.moc"
