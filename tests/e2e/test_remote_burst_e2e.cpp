// Bursts of remote commands in the real program on Xvfb + openbox: 2 x CPU-count adjustments
// ("AdCDS_0_n_"), show/hide toggles ("SH") and add-in end messages ("AllslidesClosed"), all
// in one write, on all CPUs and pinned to two. Afterwards every adjustment has its answer, a
// new client gets the connect push within 5 s and the clock draws the last duration set.

#include "DesktopSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

using namespace e2e;

namespace {

int freePort() {
    for (int port = 40000 + int(QCoreApplication::applicationPid() % 10000); port < 65535; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port))) return port;
    }
    return 0;
}

// A raw WebSocket client: `burst` sends every command of each burst as masked text frames in
// one write and prints how many "msg=" answers came within the deadline; `push` prints the
// frames of the connect push it got within the deadline.
const char* kClient = R"PY(
import base64, os, socket, struct, sys, time
mode, port, key, deadline = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
s = socket.create_connection(('127.0.0.1', port), timeout=deadline)
k = base64.b64encode(os.urandom(16)).decode()
s.sendall(('GET /ws?key=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (key, port, k)).encode())
buf = b''
while b'\r\n\r\n' not in buf:
    buf += s.recv(4096)
buf = buf.split(b'\r\n\r\n', 1)[1]
def frame(text):
    p, m = text.encode(), os.urandom(4)
    h = bytes([0x81]) + (bytes([0x80 | len(p)]) if len(p) < 126 else bytes([0xFE]) + struct.pack('>H', len(p)))
    return h + m + bytes(b ^ m[i % 4] for i, b in enumerate(p))
def frames(until):
    global buf
    end = time.monotonic() + deadline
    out = []
    while not until(out) and time.monotonic() < end:
        while len(buf) >= 2:
            n, at = buf[1] & 0x7F, 2
            if n == 126:
                if len(buf) < 4: break
                n, at = struct.unpack('>H', buf[2:4])[0], 4
            elif n == 127:
                if len(buf) < 10: break
                n, at = struct.unpack('>Q', buf[2:10])[0], 10
            if len(buf) < at + n: break
            if buf[0] & 0x0F == 1: out.append(buf[at:at + n].decode())
            buf = buf[at + n:]
        if until(out): break
        s.settimeout(max(0.01, end - time.monotonic()))
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        if not chunk: break
        buf += chunk
    return out
if mode == 'push':
    for f in frames(lambda out: len(out) >= 5): print(f, flush=True)
else:
    count, bursts = int(sys.argv[5]), int(sys.argv[6])
    closed = '%7B%22Cmd%22%3A%22AllslidesClosed%22%2C%22CurrentApp%22%3A0%7D'
    frames(lambda out: len(out) >= 5)
    for b in range(bursts):
        cmds = []
        for i in range(count):
            cmds += ['cmd=AdCDS_0_%d_' % (600 + b * count + i), 'cmd=SH', 'cmd=PPTAddin:' + closed]
        s.sendall(b''.join(frame(c) for c in cmds))
    answers = frames(lambda out: sum(f.startswith('msg=') for f in out) >= count * bursts)
    print(sum(f.startswith('msg=') for f in answers), flush=True)
)PY";

QString runPython(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kClient)} + args);
    if (!p.waitForFinished(tvtest::scaled(timeoutMs))) p.kill();
    p.waitForFinished(tvtest::scaled(2000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString httpStatus(int port) {
    return runOut(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                           QStringLiteral("%{http_code}"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
}

}  // namespace

class TestRemoteBurstE2e : public QObject {
    Q_OBJECT

private slots:
    void burstsLeaveTheProgramAnswering_data() {
        QTest::addColumn<int>("cpus");   // 0: every CPU of the machine
        QTest::newRow("all CPUs") << 0;
        QTest::newRow("2 CPUs") << 2;
    }
    void burstsLeaveTheProgramAnswering() {
        QFETCH(int, cpus);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString data = work.filePath(QStringLiteral("config/Tarnvel"));
        const int port = freePort();
        QVERIFY(port > 0);
        QDir().mkpath(data);
        QFile settings(data + QStringLiteral("/tqsettings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{"NetPort", port}, {"ShowIntroWnd", false}, {"LanguageSel", "en-US"},
                                                 {"Timing_Duration", 300}})
                           .toJson());
        settings.close();

        // Pinned to two CPUs, the toolkit's global pool has two threads.
        QString exe = QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel");
        QProcess* program = nullptr;
        if (cpus > 0) {
            const QString wrapper = work.filePath(QStringLiteral("pinned.sh"));
            QFile w(wrapper);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(QStringLiteral("#!/bin/sh\nexec taskset -c 0-%1 '%2'\n").arg(cpus - 1).arg(exe).toUtf8());
            w.close();
            w.setPermissions(w.permissions() | QFileDevice::ExeOwner);
            exe = wrapper;
        }
        program = startProgram(this, exe, work.filePath(QStringLiteral("config")), work.filePath(QStringLiteral("tarnvel.out")));
        auto stop = qScopeGuard([&] {
            stopProgram(program);
            if (QTest::currentTestFailed()) {
                work.setAutoRemove(false);
                qInfo("kept in %s", qPrintable(work.path()));
            }
        });
        QVERIFY(program->waitForStarted(tvtest::scaled(5000)));
        QTRY_COMPARE_WITH_TIMEOUT(httpStatus(port), QStringLiteral("200"), tvtest::scaled(30000));
        std::optional<Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(30000));
        QFile keyFile(data + QStringLiteral("/pairing.key"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
        // The idle display once drawn: two screenshots in a row show the same clock.
        QImage before;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QImage now = screenshot(work.filePath(QStringLiteral("before.png"))).copy(clock->rect);
                                     return std::exchange(before, now) == now;
                                 }()),
                                 tvtest::scaled(10000));

        const int count = 2 * (cpus > 0 ? cpus : QThread::idealThreadCount());
        const int bursts = 3;
        const QString answered = runPython({QStringLiteral("burst"), QString::number(port), key, QStringLiteral("60"),
                                            QString::number(count), QString::number(bursts)},
                                           90000);
        QCOMPARE(answered, QString::number(count * bursts));   // one answer per adjustment

        const QStringList push = runPython({QStringLiteral("push"), QString::number(port), key, QStringLiteral("5")}, 30000)
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(push.size(), 5);
        QVERIFY2(push.first().startsWith(QStringLiteral("cmdd=CtrlMode")), qPrintable(push.join(QLatin1Char('|'))));
        QCOMPARE(push.at(3), QStringLiteral("cmdd=DefCDT%1").arg(600 + count * bursts - 1));

        // The UI thread draws on: the clock (shown again by the even number of toggles) shows
        // the last duration instead of the first.
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(10000));
        QTRY_VERIFY_WITH_TIMEOUT(screenshot(work.filePath(QStringLiteral("after.png"))).copy(clock->rect) != before, tvtest::scaled(10000));
    }
};

QTEST_GUILESS_MAIN(TestRemoteBurstE2e)
#include "test_remote_burst_e2e.moc"
