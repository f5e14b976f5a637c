// The second-start channel: a private socket per data folder, the one request it answers,
// and a stale socket left by a crash.

#include "platform/SecondInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "../../tools/TimeScale.h"

// Checks, over real local sockets, how the channel's path is formed, how a listening server
// answers a show request, how a dead socket file is taken over, and what happens when nobody
// listens. initTestCase points XDG_RUNTIME_DIR at m_runtime before the other slots run, since the
// paths they ask for depend on it. The server lives on the test thread and needs its events, so
// blocking clients go through offTheUiThread. The socket cases use separate data folder names,
// which keeps their channels apart.
class TestSecondStartChannel : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;

    // Runs a blocking client on another thread while this (the server's) thread serves events.
    template <typename F>
    static bool offTheUiThread(F f) {
        // Forces a real thread: a deferred task would never report ready and would only use up the
        // time limit below.
        auto result = std::async(std::launch::async, f);
        QElapsedTimer t;
        t.start();
        // Polls without blocking, because the server can answer only while qWait runs this
        // thread's events.
        while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && t.elapsed() < tvtest::scaled(10000))
            QTest::qWait(5);
        // A timeout counts as false. The future's destructor still joins the thread, so a client
        // past the limit delays the return until it ends.
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && result.get();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void namedPerDataFolderInTheRuntimeFolder() {
        const QString a = tv::secondInstanceChannel(QStringLiteral("/home/a/.config/Tarnvel"));
        const QString b = tv::secondInstanceChannel(QStringLiteral("/home/b/.config/Tarnvel"));
        QVERIFY(a != b);
        QCOMPARE(a, tv::secondInstanceChannel(QStringLiteral("/home/a/.config/Tarnvel")));
        QCOMPARE(QFileInfo(a).absolutePath(), m_runtime.path());
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("tarnvel-")));

        // without a runtime folder: a folder of this user under the temporary folder
        qunsetenv("XDG_RUNTIME_DIR");
        // The variable is put back straight after this call, before a failing check can leave the
        // slot and spoil the later ones.
        const QString fallback = tv::secondInstanceChannel(QStringLiteral("/home/a/.config/Tarnvel"));
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        const QFileInfo folder(QFileInfo(fallback).absolutePath());
        QVERIFY(folder.isDir());
        // The mask keeps the group's and others' read and execute bits: 0700 leaves none, while
        // 0750 would leave two and fail.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup),
                 QFile::Permissions());
    }

    void showRequestIsAnsweredAndRunsTheAction() {
        const QString path = tv::secondInstanceChannel(m_runtime.filePath(QStringLiteral("data1")));
        // Declared before the server, whose action holds a reference to it, so it outlives the
        // server.
        int shown = 0;
        tv::SecondInstanceServer server([&shown] { ++shown; });
        QVERIFY(server.listen(path));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0600u);

        QVERIFY(offTheUiThread([path] { return tv::askRunningInstanceToShow(path); }));
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, tvtest::scaled(5000));
        // A second request shows that the server goes on listening after its first answer.
        QVERIFY(offTheUiThread([path] { return tv::askRunningInstanceToShow(path); }));
        QTRY_COMPARE_WITH_TIMEOUT(shown, 2, tvtest::scaled(5000));

        // anything else is refused and runs nothing
        const bool refused = offTheUiThread([path] {
            QLocalSocket s;
            s.connectToServer(path);
            if (!s.waitForConnected(tvtest::scaled(2000))) return false;
            s.write("hello\n");
            s.waitForBytesWritten(tvtest::scaled(2000));
            s.waitForDisconnected(tvtest::scaled(2000));
            return s.readAll().isEmpty();
        });
        QVERIFY(refused);
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(shown, 2);
    }

    void staleSocketOfACrashIsReplaced() {
        const QString path = tv::secondInstanceChannel(m_runtime.filePath(QStringLiteral("data2")));
        // a socket file nobody listens on any more
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed, so the path copied below without its terminator still ends in a zero byte.
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        // bind creates the socket file, and closing the descriptor does not remove it, which is
        // the state a crash leaves.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(!offTheUiThread([path] { return tv::askRunningInstanceToShow(path, 200); }));

        int shown = 0;
        tv::SecondInstanceServer server([&shown] { ++shown; });
        // The file is still there, so a bare bind on this path would fail as already in use.
        QVERIFY(server.listen(path));
        QVERIFY(offTheUiThread([path] { return tv::askRunningInstanceToShow(path); }));
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, tvtest::scaled(5000));
    }

    void nobodyListening() {
        const QString path = tv::secondInstanceChannel(m_runtime.filePath(QStringLiteral("data3")));
        QElapsedTimer t;
        t.start();
        QVERIFY(!offTheUiThread([path] { return tv::askRunningInstanceToShow(path, 300); }));
        // A client that hung would also give false above, after the helper's longer limit; this
        // bound tells the two apart.
        QVERIFY(t.elapsed() < tvtest::scaled(3000));
    }
};

QTEST_GUILESS_MAIN(TestSecondStartChannel)
#include "test_second_start_channel.moc"
