// The remote commands end to end inside the process: a loopback WebSocket client sends
// frames to the real server, the real engine executes them with a recording input
// simulator, a recording document opener and the recording clock facade; the client
// receives the replies.

#include "FakeClockWndHelper.h"
#include "../remote/RemoteTestSupport.h"
#include "../../tools/TimeScale.h"

#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "platform/InputSimulator.h"
#include "platform/KeyCodes.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/TimingFilesCfg.h"
#include "timing/SerialWorker.h"
#include "timing/MissionCenter.h"
#include "timing/PreciseTimer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "../../tools/TimeScale.h"

namespace {

// Key strokes as "+code" (press) and "-code" (release), in order.
class RecordingSimulator : public tv::InputSimulator {
public:
    void keyPress(quint16 k) override { add(QStringLiteral("+%1").arg(k, 0, 16)); }
    void keyRelease(quint16 k) override { add(QStringLiteral("-%1").arg(k, 0, 16)); }
    void mouseMove(qint16, qint16) override {}
    void mousePress() override {}
    void mouseRelease() override {}
    bool activateWindow(quint64) override { return true; }
    QStringList take() {
        QMutexLocker l(&m_lock);
        return std::exchange(m_keys, {});
    }

private:
    void add(const QString& s) {
        QMutexLocker l(&m_lock);
        m_keys << s;
    }
    QMutex m_lock;
    QStringList m_keys;
};

QString key(quint16 k, bool press) { return (press ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(k, 16); }

QMutex g_openedLock;
QStringList g_opened;

QString reply(const char* k) { return QStringLiteral("msg=") + Localizer::Instance().Item(QString::fromLatin1(k)); }

// Reads what the socket holds into data (at most size bytes): the count read (0 or less at
// the end of the stream or on an error) and the kernel's receive stamp of the last bytes in
// nanoseconds, left as it was when the kernel gave none.
ssize_t receiveStamped(int fd, char* data, size_t size, qint64& stampNs) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec io{data, size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n <= 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        stampNs = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    return n;
}

// The kernel stamps received packets only while some socket asks for it, and it turns the
// stamps on from a work queue after the first such socket: on a loaded machine the first
// packets of a freshly stamped socket can arrive unstamped. This pair of loopback sockets asks
// for stamps for the whole run and waits until a packet of its own comes stamped.
class KernelStamps {
public:
    ~KernelStamps() {
        for (int fd : {m_listener, m_sender, m_receiver})
            if (fd >= 0) ::close(fd);
    }
    bool on(std::chrono::milliseconds wait) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return false;
        m_sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_sender, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        m_receiver = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int yes = 1;
        if (m_receiver < 0 || ::setsockopt(m_receiver, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::send(m_sender, "x", 1, MSG_NOSIGNAL) != 1) return false;
            pollfd p{m_receiver, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char data[64];
            qint64 stampNs = 0;
            if (receiveStamped(m_receiver, data, sizeof data, stampNs) <= 0) return false;
            if (stampNs > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // pacing of the probe; the deadline bounds it
        }
        return false;
    }

private:
    int m_listener = -1, m_sender = -1, m_receiver = -1;
};

// A WebSocket client on a plain loopback socket: it writes many frames in one write, and
// it learns when the kernel received each frame (SO_TIMESTAMPNS, taken as the server's
// write reaches the loopback device), which tells in what order the server wrote to
// several clients whatever order the test reads them in.
class StampedClient {
public:
    explicit StampedClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_endPoint = QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port));
        write(QStringLiteral("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
                  .arg(port)
                  .toLatin1());
        while (!m_buffer.contains("\r\n\r\n") && fill(5000)) {}
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        m_upgraded = end > 0 && m_buffer.startsWith("HTTP/1.1 101");
        if (end > 0) m_buffer.remove(0, end + 4);
    }
    ~StampedClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    StampedClient(const StampedClient&) = delete;
    StampedClient& operator=(const StampedClient&) = delete;

    bool upgraded() const { return m_upgraded; }
    // As the server names this client ("127.0.0.1:port").
    QString endPoint() const { return m_endPoint; }

    // One masked text frame, as a client sends it.
    static QByteArray frame(const QString& text) {
        const QByteArray payload = text.toUtf8();
        QByteArray f(1, char(0x81));
        if (payload.size() < 126) {
            f += char(0x80 | payload.size());
        } else {
            f += char(0x80 | 126);
            f += char(payload.size() >> 8);
            f += char(payload.size() & 0xFF);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i) f += char(payload[i] ^ mask[i % 4]);
        return f;
    }
    // A masked close frame (1000), as a client that leaves sends it.
    static QByteArray closeFrame() {
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        QByteArray f("\x88\x82", 2);
        f.append(mask, 4);
        f += char(0x03 ^ mask[0]);
        f += char(char(0xE8) ^ mask[1]);
        return f;
    }
    bool write(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    // The next text frame within the wait (none: an empty text) and the kernel's receive
    // time of its last bytes, in nanoseconds (0 when the kernel gave none).
    struct Frame {
        QString text;
        qint64 receivedNs = 0;
    };
    Frame next(int waitMs) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (std::optional<QString> text = takeFrame()) return {*text, m_stampNs};
            const int left = waitMs - int(t.elapsed());
            if (left <= 0 || !fill(left)) return {};
        }
    }

private:
    // Reads what has arrived within the wait; false on a timeout or the end of the stream.
    bool fill(int waitMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char data[65536];
        const ssize_t n = receiveStamped(m_fd, data, sizeof data, m_stampNs);
        if (n <= 0) return false;
        m_buffer.append(data, n);
        return true;
    }
    // A whole unmasked text frame from the buffer; other frames are skipped.
    std::optional<QString> takeFrame() {
        while (m_buffer.size() >= 2) {
            qint64 length = m_buffer[1] & 0x7F;
            qsizetype at = 2;
            if (length == 126) {
                if (m_buffer.size() < 4) return std::nullopt;
                length = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
                at = 4;
            } else if (length == 127) {
                if (m_buffer.size() < 10) return std::nullopt;
                length = 0;
                for (int i = 2; i < 10; ++i) length = (length << 8) | quint8(m_buffer[i]);
                at = 10;
            }
            if (m_buffer.size() < at + length) return std::nullopt;
            const bool text = (m_buffer[0] & 0x0F) == 1;
            const QString payload = QString::fromUtf8(m_buffer.mid(at, length));
            m_buffer.remove(0, at + length);
            if (text) return payload;
        }
        return std::nullopt;
    }

    int m_fd = -1;
    QString m_endPoint;
    bool m_upgraded = false;
    QByteArray m_buffer;
    qint64 m_stampNs = 0;
};

}  // namespace

class TestRemoteCommands : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<MissionCenter> m_mc;
    KernelStamps m_stamps;   // the kernel's receive stamps stay on for the whole run
    // Clients the server has raised a connect and a close event for since init() (counted
    // after the engine has taken each: the probe is connected after the engine).
    std::atomic<int> m_connects{0}, m_closes{0};
    QMetaObject::Connection m_clientProbe;
    // Frames the server has raised since init(), each after the engine took it.
    std::atomic<int> m_messages{0};
    QMetaObject::Connection m_messageProbe;
    std::shared_ptr<RecordingSimulator> m_keys = std::make_shared<RecordingSimulator>();
    std::unique_ptr<tvtest::LoopbackClient> m_client;
    QString m_deck, m_pdf, m_script;

    Config& cfg() { return AppConfigManager::RunConfig(); }

    QString writeFile(const QString& name, bool executable = false) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        f.close();
        if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    void addEntry(const QString& title, const QString& path, int seconds) {
        auto e = std::make_shared<TimingFilesCfg>();
        e->setFileTitle(title);
        e->setDocPath(path);
        e->setTiming_Duration(seconds);
        std::lock_guard lock(cfg().Timing_FilesLock);
        cfg().Timing_Files()->append(e);
    }

    // Sends a frame and collects what comes back: once the server has taken it (and the
    // engine, connected first, has queued its command) and the command has run, `expected`
    // frames or a short quiet time (scaled) for anything still on its way.
    QStringList exec(const QString& frame, qsizetype expected = 0) {
        m_client->frames().clear();
        const int before = m_messages;
        m_client->socket().sendTextMessage(frame);
        // The engine has queued the command (or found none) before its worker is waited for.
        tvtest::spinUntil([&] { return m_messages > before; }, tvtest::scaled(5000));
        m_mc->waitRemoteCommands(tvtest::scaled(std::chrono::seconds(10)));
        if (expected > 0) m_client->waitFrames(expected, tvtest::scaled(5000));
        QTest::qWait(tvtest::scaled(100));  // quiet time: a frame too many would come within it
        (void)QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, tvtest::scaled(10000));  // the checks below say what is missing
        return m_client->frames();
    }

    QJsonObject savedSettings() {
        QFile f(AppConfigManager::ConfigFilePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Clients connected one after another, each once the connect push it caused has
    // reached every client, and every push frame read: all idle, in connection order.
    // None when one of them did not get in or missed a push frame.
    std::vector<std::unique_ptr<StampedClient>> connectIdle(int n) {
        std::vector<std::unique_ptr<StampedClient>> clients;
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<StampedClient>(m_port));
            if (!clients.back()->upgraded()) return {};
            for (auto& c : clients)
                for (int f = 0; f < 5; ++f)
                    if (!c->next(10000).text.startsWith(QStringLiteral("cmdd="))) return {};
        }
        return clients;
    }

    QString logText() {
        QFile f(commonFuns::DataFolder() + QStringLiteral("/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(commonFuns::DataFolder());
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        m_deck = writeFile(QStringLiteral("talk.pptx"));
        m_pdf = writeFile(QStringLiteral("Q&A.pdf"));
        m_script = writeFile(QStringLiteral("run.pptx"), true);
        MissionCenter::setDocumentOpener([](const QString& path) {
            QMutexLocker l(&g_openedLock);
            g_opened << path;
            return true;
        });
        m_port = tvtest::freePort();
        QCOMPARE(tvtest::startServer(m_port), 0);
        QVERIFY2(m_stamps.on(tvtest::scaled(std::chrono::milliseconds(10000))), "the kernel stamps no received packet");
    }

    void cleanupTestCase() {
        WebServer::Stop();
        Log::CloseAndFlush();
    }

    void init() {
        Config& c = cfg();
        c.setTiming_Duration(480);
        c.setTiming_Down(true);
        c.setcleanManualCtrol(false);
        c.setEnabelManualCtrol(false);
        c.setShowMachineTime(false);
        c.setHideWhenZero(false);
        {
            std::lock_guard lock(c.Timing_FilesLock);
            c.Timing_Files()->clear();
        }
        addEntry(QStringLiteral("talk"), m_deck, 600);
        addEntry(QStringLiteral("Q&A <b>"), m_pdf, 900);
        addEntry(QStringLiteral("gone"), m_dir.filePath(QStringLiteral("gone.pptx")), 300);
        addEntry(QStringLiteral("run"), m_script, 300);
        AppConfigManager::CommitConfig();
        fakeclock::reset();
        m_mc = std::make_unique<MissionCenter>();
        m_mc->setEventSimulator(m_keys);
        m_connects = m_closes = 0;
        m_clientProbe = connect(WebServer::events(), &WebServerEvents::SocketConnectOrClosed, this,
                                [this](const SocketConnectOrClosedArgs& e) { ++(e.State == 1 ? m_connects : m_closes); },
                                Qt::DirectConnection);
        m_messages = 0;
        m_messageProbe = connect(WebServer::events(), &WebServerEvents::SocketMessageReceived, this,
                                 [this](const SocketMessageArgs&) { ++m_messages; }, Qt::DirectConnection);
        m_client = std::make_unique<tvtest::LoopbackClient>(m_port);
        QVERIFY(m_client->waitConnected());
        QVERIFY(m_client->waitFrames(5));
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): late frames of the start come within it
        m_keys->take();
        QMutexLocker l(&g_openedLock);
        g_opened.clear();
    }

    void cleanup() {
        m_client.reset();
        // The server counts a client out before it raises the close event: the engine goes
        // once every client's close has been raised and taken.
        QVERIFY(tvtest::spinUntil([this] { return WebServer::ClientCount() == 0 && m_closes >= m_connects; },
                                  tvtest::scaled(10000)));
        disconnect(m_clientProbe);
        disconnect(m_messageProbe);
        if (m_mc) m_mc->showTimer().Stop();
        QVERIFY(tvtest::spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, tvtest::scaled(10000)));
        m_mc.reset();
    }

    // Every connect pushes five state words, in order, to every client.
    void connectPush() {
        QCOMPARE(m_client->frames().size(), 5);
        const QStringList f = m_client->frames();
        QCOMPARE(f.mid(0, 4), (QStringList{"cmdd=CtrlMode1", "cmdd=ShowTime0", "cmdd=Timimg0", "cmdd=DefCDT480"}));
        QVERIFY(f[4].startsWith(QStringLiteral("cmdd=SP[")));
        QVERIFY2(f[4].contains(QStringLiteral("\"FileTitle\": \"Q\\u0026A \\u003Cb\\u003E\"")), qPrintable(f[4]));
        QVERIFY(f[4].contains(QStringLiteral("\"Timing_Duration\": 900")));

        cfg().setcleanManualCtrol(true);
        m_client->frames().clear();
        tvtest::LoopbackClient second(m_port);
        QVERIFY(second.waitFrames(5));
        QVERIFY(m_client->waitFrames(5));
        QCOMPARE(m_client->frames().mid(0, 4), (QStringList{"cmdd=CtrlMode2", "cmdd=ShowTime0", "cmdd=Timimg0", "cmdd=DefCDT480"}));
        QCOMPARE(second.frames(), m_client->frames());
        QCOMPARE(MissionCenter::_ctrlMode.load(), 2);
    }

    // A duration beyond the time picker's 99:59:59 is replaced by the default, for the
    // global duration (480) and for a list entry (0), as every other road in does.
    void outOfRangeDurations() {
        QCOMPARE(exec(QStringLiteral("cmd=AdCDS_0_400000_"), 1), QStringList{reply("adjustTimeOK_MissionCenterStr")});
        QCOMPARE(cfg().Timing_Duration(), 480);
        QCOMPARE(exec(QStringLiteral("cmd=AdCDS_1_400000_"), 1), QStringList{reply("adjustTimeOK_MissionCenterStr")});
        QCOMPARE(cfg().Timing_Files()->at(0)->Timing_Duration(), 0);
    }

    void commandsAndReplies_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("keys");
        const QStringList none;
        auto r = [](const char* k) { return QStringList{reply(k)}; };
        const QString esc = key(tv::keys::Escape, true), escUp = key(tv::keys::Escape, false);
        // Adjusting durations
        QTest::newRow("AdCDS_0_300_") << "cmd=AdCDS_0_300_" << r("adjustTimeOK_MissionCenterStr") << none;
        QTest::newRow("AdCDS_0_300") << "cmd=AdCDS_0_300" << r("adjustTimeFailed_MissionCenterStr") << none;
        QTest::newRow("AdCDS_1_") << "cmd=AdCDS_1_" << r("adjustTimeFailed_MissionCenterStr") << none;
        QTest::newRow("AdCDS__300_") << "cmd=AdCDS__300_" << r("adjustTimeFailed_MissionCenterStr") << none;
        QTest::newRow("AdCDS beyond the list") << "cmd=AdCDS_9_300_" << r("adjustTimeFailed_MissionCenterStr") << none;
        QTest::newRow("AdCDS huge") << "cmd=AdCDS_0_99999999999_" << r("adjustTimeFailed_MissionCenterStr") << none;
        // Opening
        QTest::newRow("OpenAFile_0") << "cmd=OpenAFile_0" << r("dataNotSyncReconnect_MissionCenterStr") << none;
        QTest::newRow("OpenAFile past the list") << "cmd=OpenAFile_5" << r("dataNotSyncReconnect_MissionCenterStr") << none;
        QTest::newRow("OpenAFile missing file") << "cmd=OpenAFile_3" << r("fileNotFound_MissionCenterStr") << none;
        QTest::newRow("OpenAFile executable") << "cmd=OpenAFile_4" << r("openFileFailed_MissionCenterStr") << none;
        QTest::newRow("OpenAFile two numbers") << "cmd=OpenAFile_1_2" << r("openFileFailed_MissionCenterStr") << none;
        QTest::newRow("OpenAFile_") << "cmd=OpenAFile_" << none << none;
        QTest::newRow("OpenAFile huge") << "cmd=OpenAFile_99999999999" << none << none;
        QTest::newRow("OpenAFile pdf") << "cmd=OpenAFile_2" << r("fileOpenOK_MissionCenterStr") << none;
        // Shows
        QTest::newRow("PlayAFile pdf") << "cmd=PlayAFile_2" << r("playFileOnlyPPT_MissionCenterStr") << none;
        QTest::newRow("PlayAFile missing") << "cmd=PlayAFile_3" << r("fileNotFound_MissionCenterStr") << none;
        QTest::newRow("PlayAFile no chord") << "cmd=PlayAFile_1" << r("playFileFailed_MissionCenterStr") << none;
        QTest::newRow("PlayAFile_0") << "cmd=PlayAFile_0" << r("dataNotSyncReconnect_MissionCenterStr") << none;
        QTest::newRow("CloseAFile missing") << "cmd=CloseAFile_3" << none << none;
        // Escape ends the show; Super+M would be the desktop's shortcut, not the program's.
        QTest::newRow("CloseAFile") << "cmd=CloseAFile_1" << r("EndPlayOK_MissionCenterStr") << QStringList{esc, escUp};
        QTest::newRow("CloseAFile past the list") << "cmd=CloseAFile_7" << r("dataNotSyncReconnect_MissionCenterStr") << none;
        QTest::newRow("SendKey_Esc") << "cmd=SendKey_Esc" << none << QStringList{esc, escUp};
        QTest::newRow("SendKey_Close") << "cmd=SendKey_Close" << none << none;   // Super+W closes nothing of the program
        // Frames that do nothing
        QTest::newRow("cmd=") << "cmd=" << none << none;
        QTest::newRow("empty") << "" << none << none;
        QTest::newRow("lower case") << "cmd=sh" << none << none;
        QTest::newRow("bad escape") << "cmd=AdCDS_0_300_\\q" << none << none;
        QTest::newRow("trailing backslash") << "cmd=AdCDS_0_300_\\" << none << none;
        QTest::newRow("escaped") << "cmd=AdCDS\\x5f0_300_" << r("adjustTimeOK_MissionCenterStr") << none;
    }
    void commandsAndReplies() {
        QFETCH(QString, frame);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, keys);
        QCOMPARE(exec(frame, replies.size()), replies);
        QCOMPARE(m_keys->take(), keys);
        const bool changed = replies == QStringList{reply("adjustTimeOK_MissionCenterStr")};
        QCOMPARE(cfg().Timing_Duration(), changed ? 300 : 480);
        QCOMPARE(savedSettings().value(QStringLiteral("Timing_Duration")).toInt(), changed ? 300 : 480);
    }

    // The show keys for every program class window detection names on Linux: only keys that
    // mean the same in that program, and a failure answer where nothing was sent.
    void showKeysByProgram_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("starts");   // F5 starts the show from its first slide
        QTest::newRow("WPS") << "com.kingsoft.wpsoffice.mac.global" << true;
        QTest::newRow("WPS mainland") << "com.kingsoft.wpsoffice.mac" << true;
        QTest::newRow("LibreOffice") << "org.libreoffice.script" << true;
        QTest::newRow("browser") << "com.google.Chrome" << false;
        QTest::newRow("PDF viewer") << "" << false;
    }
    void showKeysByProgram() {
        QFETCH(QString, bundle);
        QFETCH(bool, starts);
        MissionCenter::setAPP_BoundleID(bundle);
        auto reset = qScopeGuard([] { MissionCenter::setAPP_BoundleID(QString()); });
        const QStringList esc{key(tv::keys::Escape, true), key(tv::keys::Escape, false)};
        const QStringList f5{key(tv::keys::F5, true), key(tv::keys::F5, false)};
        QCOMPARE(exec(QStringLiteral("cmd=PlayAFile_1"), 1),
                 QStringList{reply(starts ? "FilePlayOK_MissionCenterStr" : "playFileFailed_MissionCenterStr")});
        QCOMPARE(m_keys->take(), starts ? f5 : QStringList());
        QCOMPARE(exec(QStringLiteral("cmd=CloseAFile_1"), 1), QStringList{reply("EndPlayOK_MissionCenterStr")});
        QCOMPARE(m_keys->take(), esc);
        QCOMPARE(exec(QStringLiteral("cmd=SendKey_Esc")), QStringList());
        QCOMPARE(m_keys->take(), esc);
        QCOMPARE(exec(QStringLiteral("cmd=SendKey_Close")), QStringList());
        QCOMPARE(m_keys->take(), QStringList());
    }

    // The formats a show can be started for, by the program in front: PowerPoint's
    // everywhere, and on Linux the program's own format as well (its F5 starts it).
    void showFormatsByProgram_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("starts");
        const QString lo = QStringLiteral("org.libreoffice.script");
        const QString wps = QStringLiteral("com.kingsoft.wpsoffice.mac.global");
        QTest::newRow("LibreOffice, odp") << lo << "talk.odp" << true;
        QTest::newRow("LibreOffice, ODP") << lo << "TALK.ODP" << true;
        QTest::newRow("LibreOffice, ppsx") << lo << "talk.ppsx" << true;
        QTest::newRow("LibreOffice, dps") << lo << "talk.dps" << false;
        QTest::newRow("LibreOffice, odp in the name only") << lo << "talk.odp.pdf" << false;
        QTest::newRow("LibreOffice, pdf") << lo << "talk.pdf" << false;
        QTest::newRow("WPS, dps") << wps << "talk.dps" << true;
        QTest::newRow("WPS mainland, dps") << "com.kingsoft.wpsoffice.mac" << "talk.dps" << true;
        QTest::newRow("WPS, pptx") << wps << "talk.pptx" << true;
        QTest::newRow("WPS, odp") << wps << "talk.odp" << false;
        QTest::newRow("PDF viewer, odp") << "" << "talk.odp" << false;
    }
    void showFormatsByProgram() {
        QFETCH(QString, bundle);
        QFETCH(QString, file);
        QFETCH(bool, starts);
        addEntry(QStringLiteral("deck"), writeFile(file), 300);   // entry 5
        MissionCenter::setAPP_BoundleID(bundle);
        auto reset = qScopeGuard([] { MissionCenter::setAPP_BoundleID(QString()); });
        QCOMPARE(exec(QStringLiteral("cmd=PlayAFile_5"), 1),
                 QStringList{reply(starts ? "FilePlayOK_MissionCenterStr" : "playFileOnlyPPT_MissionCenterStr")});
        const QStringList f5{key(tv::keys::F5, true), key(tv::keys::F5, false)};
        QCOMPARE(m_keys->take(), starts ? f5 : QStringList());
    }

    void adjustingAListRowAndOpening() {
        QCOMPARE(exec(QStringLiteral("cmd=AdCDS_2_5400_"), 1), QStringList{reply("adjustTimeOK_MissionCenterStr")});
        QCOMPARE(cfg().Timing_Files()->at(1)->Timing_Duration(), 5400);
        exec(QStringLiteral("cmd=OpenAFile_1"), 1);
        QMutexLocker l(&g_openedLock);
        QCOMPARE(g_opened, QStringList{m_deck});
    }

    // "Is this a presentation or PDF file" has one answer: the phone opens a listed file
    // exactly where an entry named with its ending times the show named without it, for
    // every ending of the list and for names that only look like one; the README names the
    // same endings.
    void phoneOpensWhatTheListTimes() {
        QStringList names;
        for (const QString& ending : Config::documentSuffixes()) names << QStringLiteral("deck.") + ending;
        names << "DECK.POTX" << "Talk.PDF" << "deck.txt" << "deck.docx" << "deck.ppam" << "deck.pp" << "deck.potato"
              << "deck.pptx.bak" << "deck.pdf.sh" << "deck.odp2";
        for (const QString& name : names) {
            const QString ending = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
            const bool document = Config::documentSuffixes().contains(ending.toLower());
            Config lookup;
            auto e = std::make_shared<TimingFilesCfg>();
            e->setFileTitle(name);
            lookup.Timing_Files()->append(e);
            const bool timed = lookup.findTimingFile(name.left(name.lastIndexOf(QLatin1Char('.')))) != nullptr;

            const QString path = writeFile(name);
            addEntry(name, path, 300);
            const int n = cfg().Timing_Files()->count();
            const QStringList replies = exec(QStringLiteral("cmd=OpenAFile_%1").arg(n), 1);
            bool opened = false;
            {
                QMutexLocker l(&g_openedLock);
                opened = g_opened.contains(path);
            }
            QVERIFY2(replies == QStringList{reply(opened ? "fileOpenOK_MissionCenterStr" : "openFileFailed_MissionCenterStr")},
                     qPrintable(name + QStringLiteral(": ") + replies.join(QLatin1Char(' '))));
            QVERIFY2(timed == document, qPrintable(name + (timed ? " timed the show" : " did not time the show")));
            QVERIFY2(opened == document, qPrintable(name + (opened ? " opened by the phone" : " not opened by the phone")));
        }

        QFile readme(QStringLiteral(TARNVEL_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype from = text.indexOf(QStringLiteral("the phone opens only"));
        QVERIFY(from >= 0);
        const QString item = text.mid(from, text.indexOf(QStringLiteral("\n- "), from) - from);
        QStringList listed;
        static const QRegularExpression quoted(QStringLiteral("`\\.([a-z]+)`"));
        for (auto it = quoted.globalMatch(item); it.hasNext();) listed << it.next().captured(1);
        QStringList endings = Config::documentSuffixes();
        listed.sort();
        endings.sort();
        QCOMPARE(listed, endings);
    }

    // A duration that could not be saved is answered as a failure (and logged).
    void adjustmentThatCannotBeSavedFails() {
        const QString path = AppConfigManager::ConfigFilePath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/blocked")));   // a folder where the file belongs
        auto restore = qScopeGuard([&] { QDir(path).removeRecursively(); });
        QCOMPARE(exec(QStringLiteral("cmd=AdCDS_0_300_"), 1), QStringList{reply("adjustTimeFailed_MissionCenterStr")});
        Log::CloseAndFlush();
        Log::Configure(commonFuns::DataFolder());
        QVERIFY(logText().contains(QStringLiteral("【DoRemoteCommand】the settings file could not be written")));
    }

    void exactCommands() {
        Config& c = cfg();
        exec(QStringLiteral("x=1&cmd=SH&cmd=BW"));
        QCOMPARE(fakeclock::snapshot().showTags.filter(QStringLiteral("IF_ShowDefault")).isEmpty(), false);   // SH showed the idle display
        exec(QStringLiteral("cmd=SH"));
        QCOMPARE(fakeclock::snapshot().hideDelays, QList<int>{0});   // and then hid it at once

        exec(QStringLiteral("cmd=IsTiming_T"));
        QCOMPARE(c.Timing_Down(), false);
        QCOMPARE(savedSettings().value(QStringLiteral("Timing_Down")).toBool(), false);
        exec(QStringLiteral("cmd=IsTiming_F"));
        QCOMPARE(c.Timing_Down(), true);
        exec(QStringLiteral("cmd=CtrlFullHand"));
        QVERIFY(c.cleanManualCtrol());
        QCOMPARE(MissionCenter::_ctrlMode.load(), 2);
        QCOMPARE(savedSettings().value(QStringLiteral("cleanManualCtrol")).toBool(), true);
        exec(QStringLiteral("cmd=CtrlHalfHand"));
        QVERIFY(!c.cleanManualCtrol());
        QCOMPARE(MissionCenter::_ctrlMode.load(), 1);

        // The machine clock: Reset and Shine do nothing; StartStop stops it, then starts timing.
        exec(QStringLiteral("cmd=ShowMachineTime_T"));
        QVERIFY(c.ShowMachineTime());
        QVERIFY(tvtest::spinUntil([&] { return m_mc->machineClockRunning(); }));
        exec(QStringLiteral("cmd=Shine"));
        QVERIFY(!m_mc->_blinkCts.load());
        exec(QStringLiteral("cmd=StartStop"));
        QVERIFY(tvtest::spinUntil([&] { return m_mc->isTiming(); }));
        exec(QStringLiteral("cmd=ShowMachineTime_F"));
        QVERIFY(!c.ShowMachineTime());
        exec(QStringLiteral("cmd=Shine"));
        QVERIFY(m_mc->_blinkCts.load());
        exec(QStringLiteral("cmd=StartStop"));
        QVERIFY(tvtest::spinUntil([&] { return !m_mc->isTiming(); }));
    }

    // With the machine time shown, the phone's show/hide hides the idle clock and shows it
    // again, still telling the time.
    void showHideKeepsTheMachineClock() {
        exec(QStringLiteral("cmd=ShowMachineTime_T"));
        QVERIFY(tvtest::spinUntil([&] { return m_mc->machineClockRunning(); }));
        exec(QStringLiteral("cmd=SH"));
        if (!fakeclock::snapshot().visible) exec(QStringLiteral("cmd=SH"));   // shown first when it was not yet
        QVERIFY(fakeclock::snapshot().visible);
        exec(QStringLiteral("cmd=SH"));
        QVERIFY(!fakeclock::snapshot().visible);
        fakeclock::reset();
        exec(QStringLiteral("cmd=SH"));
        const fakeclock::Calls shown = fakeclock::snapshot();
        QVERIFY(shown.visible);
        QVERIFY(m_mc->machineClockRunning());
        QVERIFY(!shown.renders.isEmpty());
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
        QVERIFY2(time.match(shown.renders.last().text).hasMatch(), qPrintable(shown.renders.last().text));
        exec(QStringLiteral("cmd=ShowMachineTime_F"));
    }

    void addinMessages() {
        auto addin = [](const QString& json) {
            return QStringLiteral("cmd=PPTAddin:") + QString::fromUtf8(QUrl::toPercentEncoding(json));
        };
        m_mc->setCurWndTitleForUse(QStringLiteral("talk"));
        const QString deckJson = QString::fromUtf8(QJsonDocument(QJsonObject{{"Cmd", "SlideChange"}, {"CurrentApp", 0},
                                                                              {"CurrentPage", 3}, {"TotalPage", 10},
                                                                              {"DocPath", m_deck}})
                                                       .toJson(QJsonDocument::Compact));
        // Wrong types, broken JSON and page 0 change no slide numbers.
        exec(addin(QStringLiteral("{\"Cmd\":\"SlideChange\",\"CurrentApp\":1,\"CurrentPage\":\"3\",\"TotalPage\":10}")));
        exec(addin(QStringLiteral("{\"Cmd\":\"SlideChange\"")));
        QVERIFY(!MissionCenter::_wpsAddinSeen.load());
        exec(addin(QStringLiteral("{\"Cmd\":\"PPTConnected\",\"CurrentApp\":1,\"CurrentPage\":0,\"TotalPage\":10}")));
        QCOMPARE(m_mc->curPage(), 0);
        QVERIFY(MissionCenter::_wpsAddinSeen.load());   // but the add-in is marked present
        QVERIFY(!MissionCenter::_pptAddinSeen.load());

        // The add-in flag is committed once per run, not at every message.
        QFile::remove(AppConfigManager::ConfigFilePath());
        exec(addin(deckJson));
        QCOMPARE(m_mc->curPage(), 3);
        QCOMPARE(m_mc->totalPage(), 10);
        QCOMPARE(MissionCenter::CurDocPath(), m_deck);
        QVERIFY(MissionCenter::_pptAddinSeen.load());
        QVERIFY(!QFile::exists(AppConfigManager::ConfigFilePath()));
        QCOMPARE(fakeclock::snapshot().showTags.last(), QStringLiteral("MissionCenter.DoRemoteCommand"));

        // A path that is not a presentation on this machine is never taken over.
        exec(addin(QStringLiteral("{\"Cmd\":\"SlideChange\",\"CurrentApp\":0,\"CurrentPage\":4,\"TotalPage\":10,\"DocPath\":\"/bin/sh\"}")));
        QCOMPARE(m_mc->curPage(), 4);
        QCOMPARE(MissionCenter::CurDocPath(), m_deck);

        // AllslidesClosed keeps the numbers while a fully manual show is timed.
        cfg().setEnabelManualCtrol(true);
        cfg().setcleanManualCtrol(true);
        m_mc->setIsTiming(true);
        exec(addin(QStringLiteral("{\"Cmd\":\"AllslidesClosed\",\"CurrentApp\":0}")));
        QCOMPARE(m_mc->curPage(), 4);
        m_mc->setIsTiming(false);
        exec(addin(QStringLiteral("{\"Cmd\":\"AllslidesClosed\",\"CurrentApp\":0}")));
        QCOMPARE(m_mc->curPage(), 0);
        QCOMPARE(m_mc->totalPage(), 0);
        exec(addin(QStringLiteral("null")));
    }

    void updateTimingFilesCfg() {
        Config& c = cfg();
        c.Timing_Files()->at(0)->setDocPath(QString());
        QVERIFY(!m_mc->updateTimingFilesCfg(QStringLiteral("talk"), QStringLiteral("/elsewhere/deck.pptx")));
        QVERIFY(m_mc->updateTimingFilesCfg(QStringLiteral("talk"), m_deck));
        QCOMPARE(c.Timing_Files()->at(0)->DocPath(), m_deck);
        QVERIFY(m_mc->updateTimingFilesCfg(QStringLiteral("talk"), m_dir.filePath(QStringLiteral("talk-2.pptx"))));
        QCOMPARE(c.Timing_Files()->at(0)->DocPath(), m_deck);   // an existing path stays
        addEntry(QStringLiteral("talk"), QString(), 1);
        QVERIFY(!m_mc->updateTimingFilesCfg(QStringLiteral("talk"), m_deck));   // two entries of that name
    }

    // A peer cannot write log lines of its own.
    void loggedCommandsEscapeControlCharacters() {
        exec(QStringLiteral("cmd=Reset%0A2026-01-01 [Error] forged"));
        Log::CloseAndFlush();
        Log::Configure(commonFuns::DataFolder());
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[DoRemoteCommand]Reset\\u000a2026-01-01 [Error] forged")));
        QVERIFY(!log.contains(QStringLiteral("\n2026-01-01 [Error] forged")));
    }

    // The worker's lanes: each lane's jobs in order, the lanes in turn; a full lane (by
    // count or by weight) drops the excess and says so once, until it has run empty.
    void workerLanesTakeTurnsAndDropTheExcess() {
        QMutex ranLock;
        QStringList ran;
        auto job = [&](const char* name) {
            return [&, name] {
                QMutexLocker l(&ranLock);
                ran << QString::fromLatin1(name);
            };
        };
        // A job that holds the worker until released, so that the jobs after it wait.
        std::mutex gateLock;
        std::condition_variable gateChanged;
        bool open = false;
        std::atomic<bool> held{false};
        auto release = [&] {
            {
                std::lock_guard l(gateLock);
                open = true;
            }
            gateChanged.notify_all();
        };
        tv::SerialWorker worker({3, 100});
        auto released = qScopeGuard(release);   // before the worker waits for its job
        auto hold = [&](tv::SerialWorker& on) {
            {
                std::lock_guard l(gateLock);
                open = false;
            }
            held = false;
            on.post(QStringLiteral("gate"), 0, [&] {
                held = true;
                std::unique_lock l(gateLock);
                gateChanged.wait(l, [&] { return open; });
            });
            return tvtest::spinUntil([&] { return held.load(); });
        };
        using Posted = tv::SerialWorker::Posted;
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");

        QVERIFY(hold(worker));
        QVERIFY(worker.post(a, 0, job("a1")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a2")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a3")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a4")) == Posted::FirstDropped);   // three wait already
        QVERIFY(worker.post(a, 0, job("a5")) == Posted::Dropped);
        QVERIFY(worker.post(b, 60, job("b1")) == Posted::Queued);
        QVERIFY(worker.post(b, 50, job("b2")) == Posted::FirstDropped);   // 110 of 100
        QVERIFY(worker.post(b, 40, job("b3")) == Posted::Queued);         // 100 of 100
        QVERIFY(worker.post(c, 101, job("c1")) == Posted::FirstDropped);  // heavier than a lane
        release();
        QVERIFY(worker.waitIdle(tvtest::scaled(std::chrono::seconds(10))));
        QCOMPARE(ran, (QStringList{"a1", "b1", "a2", "b3", "a3"}));

        // Run empty, a lane takes jobs again, and a new excess is reported again.
        QVERIFY(hold(worker));
        QVERIFY(worker.post(a, 0, job("a6")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a7")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a8")) == Posted::Queued);
        QVERIFY(worker.post(a, 0, job("a9")) == Posted::FirstDropped);
        QVERIFY(worker.post(QString(), 0, job("unnamed")) == Posted::Queued);   // the lane of post(job)
        release();
        QVERIFY(worker.waitIdle(tvtest::scaled(std::chrono::seconds(10))));
        QCOMPARE(ran.mid(5), (QStringList{"a6", "unnamed", "a7", "a8"}));

        // Lanes in groups (a client's address): 4 waiting per lane, 5 and a weight of 100
        // per group, 8 in all. A lane past its group's or the whole bound takes the place
        // of the newest job of the fullest lane in that scope when that one holds more.
        QStringList floods;
        tv::SerialWorker grouped(tv::SerialWorker::Limits{{4, SIZE_MAX}, {5, 100}, {8, SIZE_MAX}},
                                 [&](const QString& lane) { floods << lane; });
        auto releasedGrouped = qScopeGuard(release);   // before this worker waits for its job
        auto post = [&](const char* lane, const char* group, std::size_t weight, const char* name) {
            return grouped.post(QString::fromLatin1(lane), QString::fromLatin1(group), weight, job(name));
        };
        ran.clear();
        QVERIFY(hold(grouped));
        for (const char* name : {"x1", "x2", "x3", "x4"}) QVERIFY(post("x", "X", 0, name) == Posted::Queued);
        QVERIFY(post("x", "X", 0, "x5") == Posted::FirstDropped);   // the lane's own bound
        QCOMPARE(grouped.dropLane(QStringLiteral("x")), std::size_t(4));   // its client left
        QCOMPARE(grouped.waiting(), std::size_t(0));
        // The same address again, before the worker has run empty: the same flood, no new report.
        for (const char* name : {"y1", "y2", "y3", "y4"}) QVERIFY(post("y", "X", 0, name) == Posted::Queued);
        QVERIFY(post("y", "X", 0, "y5") == Posted::Dropped);
        QVERIFY(post("z", "X", 0, "z1") == Posted::Queued);   // 5 of 5 in the group
        QVERIFY(post("z", "X", 0, "z2") == Posted::Queued);   // in place of y4
        QVERIFY(post("z", "X", 0, "z3") == Posted::Dropped);  // y holds 3, no more than z would
        QVERIFY(post("b", "B", 60, "b1") == Posted::Queued);
        QVERIFY(post("c", "B", 60, "c1") == Posted::FirstDropped);   // 120 of 100, b holds no more than c would
        QVERIFY(post("d", "D", 0, "d1") == Posted::Queued);
        QVERIFY(post("d", "D", 0, "d2") == Posted::Queued);   // 8 of 8 in all
        QVERIFY(post("e", "E", 0, "e1") == Posted::Queued);   // in place of y3, the fullest lane of all
        QCOMPARE(grouped.waiting(), std::size_t(8));
        release();
        QVERIFY(grouped.waitIdle(std::chrono::seconds(10)));
        QCOMPARE(ran, (QStringList{"y1", "z1", "b1", "d1", "e1", "y2", "z2", "d2"}));
        QCOMPARE(floods, (QStringList{"x", "c"}));
        // Once it has run empty, the next excess of the address is a new flood.
        QVERIFY(hold(grouped));
        for (const char* name : {"x6", "x7", "x8", "x9"}) QVERIFY(post("x", "X", 0, name) == Posted::Queued);
        QVERIFY(post("x", "X", 0, "x10") == Posted::FirstDropped);
        release();
        QVERIFY(grouped.waitIdle(std::chrono::seconds(10)));
        QCOMPARE(floods, (QStringList{"x", "c", "x"}));
    }

    // A flood holds up another client's command by well under a second: the clients'
    // commands take turns on the remote worker, what one client or one address has
    // waiting is bounded (the excess dropped with one log line per flood), and a client's
    // waiting commands leave with it. Rows: 10,000 commands in one write (run one after
    // another they take many seconds); 200 times a client that connects, writes 512
    // commands and leaves; four clients of one address writing 512 commands each.
    void aFloodingClientDoesNotHoldUpTheOthers_data() {
        QTest::addColumn<int>("clients");    // flooding at once, each with one write
        QTest::addColumn<int>("rounds");     // with more than one, each round's clients leave
        QTest::addColumn<int>("commands");   // per write
        QTest::newRow("one client, 10,000 commands") << 1 << 1 << 10000;
        QTest::newRow("200 x (connect, 512 commands, leave)") << 1 << 200 << 512;
        QTest::newRow("four clients of one address, 512 each") << 4 << 1 << 512;
    }
    void aFloodingClientDoesNotHoldUpTheOthers() {
        QFETCH(int, clients);
        QFETCH(int, rounds);
        QFETCH(int, commands);
        auto idle = connectIdle(1);
        QCOMPARE(int(idle.size()), 1);
        StampedClient& other = *idle[0];
        // What waits as each command arrives, and right after a client has left (both
        // raised on the server's thread after the engine has taken the event).
        std::atomic<std::size_t> mostWaiting{0}, leftBehind{0};
        QMutex closedLock;
        QStringList closed;
        auto raise = [](std::atomic<std::size_t>& to, std::size_t v) {
            for (std::size_t cur = to; v > cur && !to.compare_exchange_weak(cur, v);) {}
        };
        const QMetaObject::Connection probes[] = {
            connect(WebServer::events(), &WebServerEvents::SocketMessageReceived, this,
                    [&](const SocketMessageArgs&) { raise(mostWaiting, m_mc->remoteCommandsWaiting()); }, Qt::DirectConnection),
            connect(WebServer::events(), &WebServerEvents::SocketConnectOrClosed, this,
                    [&](const SocketConnectOrClosedArgs& e) {
                        if (e.State != 2) return;
                        raise(leftBehind, m_mc->remoteCommandsWaiting());
                        QMutexLocker l(&closedLock);
                        closed << e.RemoteAddress;
                    },
                    Qt::DirectConnection)};
        auto dropProbes = qScopeGuard([&] {
            for (const auto& c : probes) disconnect(c);
        });
        QByteArray flood;
        for (int i = 0; i < commands; ++i) flood += StampedClient::frame(QStringLiteral("cmd=AdCDS_0_%1_").arg(60 + i));
        std::vector<std::unique_ptr<StampedClient>> flooders;
        QStringList endPoints;
        for (int round = 0; round < rounds; ++round) {
            flooders.clear();
            for (int c = 0; c < clients; ++c) {
                flooders.push_back(std::make_unique<StampedClient>(m_port));
                QVERIFY(flooders.back()->upgraded());
                endPoints << flooders.back()->endPoint();
            }
            for (auto& f : flooders) QVERIFY(f->write(flood));
            if (rounds > 1) {
                for (auto& f : flooders) {
                    QVERIFY(f->write(StampedClient::closeFrame()));
                    QVERIFY2(tvtest::spinUntil([&] {
                                 QMutexLocker l(&closedLock);
                                 return closed.contains(f->endPoint());
                             }, tvtest::scaled(10000)),
                             qPrintable(QStringLiteral("round %1: the server did not see the client leave").arg(round)));
                }
            }
            if (rounds > 1)
                while (!other.next(1).text.isEmpty()) {}   // read, or the server drops it as one that does not read
        }
        // While a flood is still there, it runs: a reply of its has come (to every client).
        if (rounds == 1) {
            bool running = false;
            QElapsedTimer t;
            t.start();
            while (!running && t.elapsed() < tvtest::scaled(10000)) running = other.next(1000).text == reply("adjustTimeOK_MissionCenterStr");
            QVERIFY(running);
        }

        QElapsedTimer waited;
        waited.start();
        QVERIFY(other.write(StampedClient::frame(QStringLiteral("cmd=OpenAFile_0"))));
        const QString answer = reply("dataNotSyncReconnect_MissionCenterStr");
        bool answered = false;
        while (!answered && waited.elapsed() < tvtest::scaled(20000)) answered = other.next(1000).text == answer;
        const qint64 ms = waited.elapsed();
        // A promise of the program, not scaled: a tap on the phone is answered within a second.
        // The sanitizer build's speed is its own bookkeeping's, not the program's: there the
        // answer must come, and its time is only reported.
        const QString what = answered ? QStringLiteral("answered after %1 ms").arg(ms) : QStringLiteral("not answered within 20 s");
#ifdef TARNVEL_SANITIZED
        QVERIFY2(answered, qPrintable(what));
#else
        QVERIFY2(answered && ms < 1000, qPrintable(what));
#endif
        qInfo("the other client's command was answered after %lld ms", ms);

        QVERIFY(m_mc->waitRemoteCommands(tvtest::scaled(std::chrono::seconds(60))));
        flooders.clear();   // gone before the probes are
        QVERIFY(tvtest::spinUntil([&] {
            QMutexLocker l(&closedLock);
            return std::all_of(endPoints.begin(), endPoints.end(), [&](const QString& e) { return closed.contains(e); });
        }, tvtest::scaled(10000)));
        // One client's bound at most waited at any time, and nothing of a client that had left.
        QVERIFY2(mostWaiting <= 512, qPrintable(QStringLiteral("%1 commands waiting").arg(mostWaiting.load())));
        QCOMPARE(leftBehind.load(), std::size_t(0));
        Log::CloseAndFlush();
        Log::Configure(commonFuns::DataFolder());
        const QString log = logText();
        int floodLines = 0;
        for (const QString& e : std::as_const(endPoints))
            floodLines += log.count(QStringLiteral("[DoRemoteCommand] commands from %1 dropped").arg(e));
        if (rounds == 1) {
            QCOMPARE(floodLines, 1);   // one line for the flood of one address
            if (clients == 1) QVERIFY(cfg().Timing_Duration() < 60 + commands - 1);   // the flood's end was dropped
        }
    }

    // A reply goes to every client, to the one whose command it answers first: here the
    // client that connected last, after whom it would otherwise reach all the others.
    void aReplyReachesItsSenderFirst() {
        auto clients = connectIdle(21);
        QCOMPARE(int(clients.size()), 21);
        QVERIFY(clients.back()->write(StampedClient::frame(QStringLiteral("cmd=OpenAFile_0"))));
        QList<qint64> received;
        for (auto& c : clients) {
            const StampedClient::Frame f = c->next(10000);
            QCOMPARE(f.text, reply("dataNotSyncReconnect_MissionCenterStr"));   // every client gets it
            QVERIFY2(f.receivedNs > 0, "the kernel gave no receive time");
            received << f.receivedNs;
        }
        const qint64 sender = received.takeLast();
        for (qsizetype i = 0; i < received.size(); ++i)
            QVERIFY2(sender < received[i], qPrintable(QStringLiteral("client %1 had the reply %2 µs before its sender")
                                                          .arg(i)
                                                          .arg(double(sender - received[i]) / 1000.0)));
    }

    // Fifty commands at once leave a settings file that parses, executed in their order.
    void concurrentCommandsKeepTheFileWhole() {
        for (int i = 0; i < 50; ++i)
            m_client->socket().sendTextMessage(i % 2 ? QStringLiteral("cmd=IsTiming_T") : QStringLiteral("cmd=AdCDS_1_%1_").arg(60 + i));
        QVERIFY(m_client->waitFrames(25, tvtest::scaled(15000)));
        QVERIFY(m_mc->waitRemoteCommands(tvtest::scaled(std::chrono::seconds(15))));
        QVERIFY(tvtest::spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, tvtest::scaled(15000)));
        QFile f(AppConfigManager::ConfigFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonParseError err;
        QJsonDocument::fromJson(f.readAll(), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(cfg().Timing_Files()->at(0)->Timing_Duration(), 108);   // run in the order sent: the last one stays
    }

    // A call another thread makes on the engine (here through withInstance, whose gate the
    // server's events share) holds the engine's destruction until it ends, and none starts
    // after: the call held mid-run goes on to the server's close handler, which reads the
    // remote worker, once the destruction waits.
    void theEngineGoesOnlyAfterAnotherThreadsCallEnds() {
        std::binary_semaphore entered{0}, release{0};
        std::atomic<bool> destroyed{false}, destroyedWhileHeld{false}, begun{false}, stillWhole{false};
        std::thread caller([&] {
            MissionCenter::withInstance([&](MissionCenter& engine) {
                entered.release();
                release.acquire();
                // The destructor has not gone on meanwhile (its end clears the instance).
                stillWhole = MissionCenter::Instance() == &engine;
                engine.WebServer_SocketConnectOrClosed(SocketConnectOrClosedArgs{QStringLiteral("127.0.0.1:1"), 2});
            });
        });
        auto joinCaller = qScopeGuard([&] {
            release.release();
            caller.join();
        });
        QVERIFY(entered.try_acquire_for(tvtest::scaled(std::chrono::milliseconds(5000))));
        // Lets the call go once the destruction has begun (the engine is no longer reachable)
        // and has had time to end if it did not wait (a window for a fault, not a wait on work).
        std::thread releaser([&] {
            const auto deadline = std::chrono::steady_clock::now() + tvtest::scaled(std::chrono::milliseconds(5000));
            while (MissionCenter::withInstance([](MissionCenter&) {}) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            begun = !MissionCenter::withInstance([](MissionCenter&) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            destroyedWhileHeld = destroyed.load();
            release.release();
        });
        m_mc->showTimer().Stop();
        m_mc.reset();   // waits for the call
        destroyed = true;
        releaser.join();
        joinCaller.dismiss();
        caller.join();
        QVERIFY(begun);
        QVERIFY2(!destroyedWhileHeld, "the engine went while a call on it ran");
        QVERIFY2(stillWhole, "the engine was taken down while a call on it ran");
        QVERIFY(!MissionCenter::withInstance([](MissionCenter&) { QFAIL("a call reached a destroyed engine"); }));
    }
};

QTEST_MAIN(TestRemoteCommands)
#include "test_remote_commands.moc"
