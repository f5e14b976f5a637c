/*
 * Looks a program up by testing each folder in order; symbolic links are followed by the file
 * checks, and the link's own path is returned.
 */
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>

namespace tv::process {

QString findInFolders(const QString& name, const QStringList& folders) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return QString();
    for (const QString& folder : folders) {
        const QFileInfo fi(QDir(folder).filePath(name));
        if (fi.isFile() && fi.isExecutable()) return fi.absoluteFilePath();
    }
    return QString();
}

}  // namespace tv::process
