#include "base/SaveWholeFile.h"

#include <QSaveFile>

namespace tv {

bool saveWholeFile(const QString& path, const QByteArray& bytes, QString* error,
                   std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    const auto fail = [&file, error] {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail();
    if (permissions) file.setPermissions(*permissions);
    if (file.write(bytes) != bytes.size()) return fail();
    // The toolkit's commit renames even after a failed flush of a file smaller than its
    // buffer (a full disk would leave an empty file in place of the old one), so the
    // bytes are pushed out and checked here first.
    if (!file.flush() || file.error() != QFileDevice::NoError) return fail();
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace tv
