#pragma once
// Writing a file whole: through a temp file beside it that is renamed over the old one, so
// a reader never sees half a file and a failed write keeps the old one.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tv {

// Writes bytes as the whole content of path (permissions, when given, are set on the new
// file). Every byte is flushed and checked before the rename: a full disk or any other
// write failure cancels the write, keeps the old file and gives false with the reason in
// *error (when given).
bool saveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                   std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace tv
