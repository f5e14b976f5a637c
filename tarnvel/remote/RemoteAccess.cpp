/*
 * Keeps the pairing key on disk and decides whether a WebSocket upgrade may go ahead. The key is
 * loaded or made once and reaches the check through LocalIdentity, so the check itself reads no
 * file and looks up no name. An upgrade passes the path test, then the origin test, and then
 * either counts as local or must bring the key. Addresses are first brought to one plain form, so
 * that an IPv4 peer seen through an IPv6 socket is treated as IPv4, both here and when peers are
 * grouped.
 */
#include "RemoteAccess.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::remote {

bool constantTimeEquals(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered rather than returned at the first one, so the loop visits every
    // byte wherever the texts differ.
    for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

namespace {

// Lower case only, as toHex() writes it: a file with upper-case digits counts as holding no key.
bool isKeyText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(text).hasMatch();
}

// Writes text to path with mode 0600 through a temp file in the same folder.
bool writePrivateFile(const QString& path, const QByteArray& text) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp" + QByteArray::number(QRandomGenerator::system()->generate());
    // O_EXCL makes the open fail if the name exists, even as a link, and the mode is set at
    // creation, so the key is never readable by others, not even briefly.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    // The file is flushed before the rename, so that a crash cannot leave the final name on
    // unwritten data. fsync() and close() stand before "&& ok" so that they run even after a
    // failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) ::unlink(temp.constData());
    return ok;
}

}  // namespace

QString loadOrCreateKey(const QString& keyFile) {
    // A key file that is there but cannot be read now is no missing key: a new key written
    // over it would unpair every phone, so there is no key until it can be read again.
    const auto unreadable = [&keyFile](int error) {
        Log::Error(QStringLiteral("The key file could not be read and is left as it is: %1: %2")
                       .arg(keyFile, QString::fromLocal8Bit(std::strerror(error))));
        return QString();
    };
    const QByteArray path = QFile::encodeName(keyFile);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Only a missing file leads on to a new key; any other error, such as denied access, keeps the
    // file.
    if (fd < 0 && errno != ENOENT) return unreadable(errno);
    if (fd >= 0) {
        char buffer[64];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        // Saved now because close() may overwrite errno before it is reported.
        const int readError = errno;
        ::close(fd);
        if (n < 0) return unreadable(readError);
        const QString text = QString::fromLatin1(buffer, n).trimmed();
        // A good key is kept, and its file is narrowed to owner access in case it was copied here
        // with wider rights.
        if (isKeyText(text)) {
            ::chmod(path.constData(), 0600);
            return text;
        }
    }
    // Reached when the file is missing or its text is no key; in the second case the rename below
    // replaces it.
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    QByteArray raw(16, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit numbers and become 32 hexadecimal digits, the form
    // isKeyText() accepts.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data() + raw.size()));
    const QByteArray key = raw.toHex();
    // A key that was not stored is not handed out, since the next load would make a different one
    // and phones paired with this one would stop working.
    if (!writePrivateFile(keyFile, key)) return QString();
    return QString::fromLatin1(key);
}

QHostAddress plainAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

QString peerGroup(const QHostAddress& address) {
    const QHostAddress plain = plainAddress(address);
    // A null address shares the empty group with loopback.
    if (plain.isNull() || plain.isLoopback()) return QString();
    if (plain.protocol() != QAbstractSocket::IPv6Protocol) return plain.toString();
    Q_IPV6ADDR bytes = plain.toIPv6Address();
    // Clearing the last 8 bytes leaves the network half: 2001:db8:1:2:a:b:c:d becomes
    // 2001:db8:1:2::. Building the address anew from bytes also drops a scope such as "%eth0".
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

namespace {

bool isLoopbackHost(const QString& host) {
    const QString h = host.toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress a;
    return a.setAddress(h) && plainAddress(a).isLoopback();
}

bool isThisMachine(const QString& host, const LocalIdentity& local) {
    // The whole name must match: for a machine called "desk", "desk.local" does not.
    if (!local.hostName.isEmpty() && host.compare(local.hostName, Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    if (!a.setAddress(host)) return false;
    const QHostAddress plain = plainAddress(a);
    for (const QString& text : local.addresses) {
        QHostAddress mine;
        if (mine.setAddress(text) && plainAddress(mine) == plain) return true;
    }
    return false;
}

}  // namespace

bool originAllowed(const QString& origin, const LocalIdentity& local) {
    if (origin.isEmpty()) return true;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = url.host();
    if (host.isEmpty()) return false;
    // A loopback host passes with any port here; checkUpgrade() still asks such a page for the key
    // unless it is this server's own.
    if (isLoopbackHost(host)) return true;
    // An Origin leaves out its scheme's default port, so it is filled in before the comparison.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return port == local.port && isThisMachine(host, local);
}

bool isOwnOrigin(const QString& origin, const LocalIdentity& local) {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return false;
    const QString host = url.host();
    return !host.isEmpty() && url.port(80) == local.port && (isLoopbackHost(host) || isThisMachine(host, local));
}

UpgradeVerdict checkUpgrade(const UpgradeRequest& request, const LocalIdentity& local) {
    if (request.path != QLatin1String("/ws") && request.path != QLatin1String("/ws/")) return UpgradeVerdict::WrongPath;
    // Comes before the key test, so a page from elsewhere is refused even with the right key.
    if (!originAllowed(request.origin, local)) return UpgradeVerdict::ForeignOrigin;
    // A loopback peer is a program of this machine (an add-in sends no Origin) or a browser
    // showing this server's own page; a browser showing any other page, even one served on
    // another port of this machine, comes from whoever wrote that page.
    if (plainAddress(request.peer).isLoopback() && (request.origin.isEmpty() || isOwnOrigin(request.origin, local)))
        return UpgradeVerdict::Accept;
    if (local.pairingKey.isEmpty() || !constantTimeEquals(request.key, local.pairingKey)) return UpgradeVerdict::NeedsKey;
    return UpgradeVerdict::Accept;
}

}  // namespace tv::remote
