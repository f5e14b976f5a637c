// GET requests answered from the web root: the localized page for "/", every other file
// by its path, and a fixed 404 page for anything else. Only regular files inside the web
// root are ever served; every other outcome is the 404 page.

#include "WebServer.h"
#include "WebServerInternal.h"

#include "base/Localizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString WebServer::GetContentType(const QString& path) {
    static const QHash<QString, QString> types = {
        {QStringLiteral(".html"), QStringLiteral("text/html")},
        {QStringLiteral(".htm"), QStringLiteral("text/html")},
        {QStringLiteral(".css"), QStringLiteral("text/css")},
        {QStringLiteral(".js"), QStringLiteral("application/javascript")},
        {QStringLiteral(".json"), QStringLiteral("application/json")},
        {QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".gif"), QStringLiteral("image/gif")},
        {QStringLiteral(".svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral(".ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral(".txt"), QStringLiteral("text/plain")},
        {QStringLiteral(".xml"), QStringLiteral("text/xml")},
        {QStringLiteral(".pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral(".zip"), QStringLiteral("application/zip")},
        {QStringLiteral(".rar"), QStringLiteral("application/x-rar-compressed")},
        {QStringLiteral(".7z"), QStringLiteral("application/x-7z-compressed")},
        {QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral(".mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral(".webm"), QStringLiteral("video/webm")},
        {QStringLiteral(".woff"), QStringLiteral("font/woff")},
        {QStringLiteral(".woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral(".ttf"), QStringLiteral("font/ttf")},
        {QStringLiteral(".otf"), QStringLiteral("font/otf")},
        {QStringLiteral(".eot"), QStringLiteral("application/vnd.ms-fontobject")},
    };
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QStringLiteral("application/octet-stream");
    return types.value(name.mid(dot).toLower(), QStringLiteral("application/octet-stream"));
}

QByteArray WebServer::NotFoundBody() { return QByteArrayLiteral("<html><body><h1>404 - Not Found</h1></body></html>"); }

QString WebServer::ResolveRequestPath(const QString& urlPath, const QString& languageCode) {
    const QString root = WebRootPath();
    QString path = urlPath;
    if (path == QLatin1String("/")) path = QStringLiteral("/index_") + languageCode + QStringLiteral(".html");
    path.remove(QStringLiteral(".."));
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    // Backslashes, NULs and drive letters have no place in a web path; such a request is a miss.
    if (path.contains(QLatin1Char('\\')) || path.contains(QChar(0)) || QDir::isAbsolutePath(path) ||
        (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QString();
    QString joined = QDir(root).filePath(path);
    const QFileInfo requested(joined);
    if (requested.fileName().startsWith(QLatin1String("index_")) && !requested.exists())
        joined = QDir(root).filePath(QStringLiteral("index.html"));

    // The file that is finally opened must be a regular file inside the real web root.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo target(joined);
    const QString canonical = target.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty()) return QString();
    if (!canonical.startsWith(canonicalRoot + QLatin1Char('/'))) return QString();
    const QFileInfo real(canonical);
    if (!real.isFile()) return QString();
    return canonical;
}

namespace {

// Opens the file at a canonical path inside the canonical web root one component at a
// time, never following a link, so that what is served is what was checked even when
// the web root changes meanwhile. Only a regular file is kept; a FIFO or a device is
// opened without waiting and refused. -1 when anything does not hold.
int openInsideRoot(const QString& canonicalRoot, const QString& canonicalFile) {
    if (!canonicalFile.startsWith(canonicalRoot + QLatin1Char('/'))) return -1;
    const QStringList parts = canonicalFile.mid(canonicalRoot.size() + 1).split(QLatin1Char('/'));
    int dir = ::open(QFile::encodeName(canonicalRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; dir >= 0 && i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts.at(i));
        if (name.isEmpty() || name == "." || name == "..") {
            ::close(dir);
            return -1;
        }
        const bool last = i == parts.size() - 1;
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        const int next = ::openat(dir, name.constData(), flags);
        ::close(dir);
        dir = next;
    }
    struct stat st {};
    if (dir >= 0 && (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(dir);
        return -1;
    }
    return dir;
}

}  // namespace

namespace tv::remote {

namespace {

// Files up to this size are answered from memory; larger ones are streamed from their
// file, which stays open until the peer has taken the body.
constexpr qint64 kMaxAnswerFromMemory = 64 * 1024;

}  // namespace

void HandleHttpRequest(const QHttpServerRequest& request, QHttpServerResponder& responder,
                       const std::function<bool(QObject* file)>& admitFile) {
    const QString urlPath = request.url().path(QUrl::FullyEncoded);
    const QString file = WebServer::ResolveRequestPath(urlPath, Localizer::Instance().Language());
    const int fd = file.isEmpty() ? -1 : openInsideRoot(QFileInfo(WebServer::WebRootPath()).canonicalFilePath(), file);
    if (fd >= 0) {
        const QByteArray type = WebServer::GetContentType(file).toUtf8();
        auto* f = new QFile;
        if (!f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            delete f;
            ::close(fd);
        } else if (f->size() <= kMaxAnswerFromMemory) {
            // The page's files: read whole, so no descriptor outlives the request.
            const QByteArray body = f->readAll();
            delete f;
            responder.write(body, type);
            return;
        } else if (!admitFile(f)) {
            delete f;
            responder.write({{QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")}},
                            QHttpServerResponder::StatusCode::ServiceUnavailable);
            return;
        } else {
            // The responder takes the device and closes it once the body is written.
            responder.write(f, type);
            return;
        }
    }
    responder.write(WebServer::NotFoundBody(), QByteArrayLiteral("text/html"),
                    QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace tv::remote
