/*
 * Lets a second start of the program hand over to the first with one line each way over a local
 * socket. Both ends must derive the socket path from the same data folder, or they never meet. The
 * listening end works in signal handlers, so its thread needs a running Qt event loop; the asking
 * end blocks instead and needs none. Only connecting is retried: once connected, a missing or
 * wrong answer ends the attempt with false.
 */
#include "SecondInstance.h"

#include "base/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// The newline is part of the message: each end waits for a whole line and compares it with the
// newline included.
constexpr char kRequest[] = "show\n";
constexpr char kReply[] = "ok\n";

// A folder only this user can enter: the runtime folder, else one under the temp folder.
QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/tarnvel-") + QString::number(::getuid());
    const QByteArray f = QFile::encodeName(folder);
    ::mkdir(f.constData(), 0700);
    // The result of mkdir is not needed, because the folder may exist from an earlier run; this
    // check decides. lstat does not follow a symbolic link, so a link of that name fails S_ISDIR.
    struct stat st {};
    // Only a real folder of this user that nobody else may enter is used.
    if (::lstat(f.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        if ((st.st_mode & 077) != 0) ::chmod(f.constData(), 0700);
        return folder;
    }
    return runtime.isEmpty() ? folder : runtime;
}

}  // namespace

QString secondInstanceChannel(const QString& dataFolder) {
    // The absolute path is hashed, so a relative and an absolute spelling of one folder give the
    // same channel. Symbolic links are not resolved, so two link names of one folder give two
    // channels.
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(dataFolder).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    // 16 hex digits are the first 8 bytes of the hash; a short name helps the path fit the small
    // length limit of Unix socket addresses.
    return privateFolder() + QStringLiteral("/tarnvel-") + QString::fromLatin1(hash.left(16)) + QStringLiteral(".sock");
}

SecondInstanceServer::SecondInstanceServer(std::function<void()> show, QObject* parent)
    : QObject(parent), m_show(std::move(show)), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A line may arrive in pieces: "sh" alone returns here and waits for the next
                // readyRead. The limit keeps a peer that sends no newline from filling the buffer.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) socket->abort();  // not our client
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line != kRequest) {
                    socket->abort();
                    return;
                }
                socket->write(kReply);
                // Closes only after the pending reply is written, where abort() would discard it.
                // The disconnected signal then deletes the socket.
                socket->disconnectFromServer();
                Log::Information(QStringLiteral("A second start asked to show the clock"));
                if (m_show) m_show();
            });
        }
    });
}

SecondInstanceServer::~SecondInstanceServer() { m_server->close(); }

bool SecondInstanceServer::listen(const QString& path) {
    // A socket left by a crashed run: nobody listens there (this process holds app.pid).
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        Log::Warning(QStringLiteral("The second-start channel cannot listen at ") + path + QStringLiteral(": ") +
                     m_server->errorString());
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

QString SecondInstanceServer::path() const { return m_server->fullServerName(); }

bool askRunningInstanceToShow(const QString& path, int timeoutMs) {
    try {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            QLocalSocket socket;
            socket.connectToServer(path);
            // The lower bound of 1 keeps a used-up deadline from becoming a zero wait, so even a
            // timeoutMs of 0 makes one real attempt.
            if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
                socket.write(kRequest);
                if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) return false;
                while (!socket.canReadLine()) {
                    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                        return false;
                }
                return socket.readLine(64) == kReply;
            }
            if (deadline.hasExpired()) return false;
            QThread::msleep(50);  // the running instance may not listen yet
        }
    } catch (...) {
        return false;
    }
}

}  // namespace tv
