/*
 * Unlinks a path and sorts a failure by its errno: ignored as missing, thrown as a refusal, or
 * logged and skipped.
 */
#include "DeleteFileSafe.h"

#include "Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace tv {

void deleteFileSafe(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty() || ::unlink(p.constData()) == 0) return;
    // Saved at once, because later library calls may overwrite errno.
    const int err = errno;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return;  // no such file
    case EACCES:
    case EPERM:
    case EISDIR:
        throw std::system_error(err, std::generic_category(), path.toStdString());
    default:
        Log::Warning(QStringLiteral("文件删除失败，已跳过: ") + QString::fromUtf8(std::strerror(err)));
    }
}

}  // namespace tv
