#pragma once
// Deleting a file that may be missing or in use.

#include <QString>

namespace tv {

// Deletes the file when it exists (App.DeleteFileSafe). An input/output failure is
// logged at level Warning and skipped; a refused access (or a folder at the path)
// throws std::system_error to the caller.
void deleteFileSafe(const QString& path);

}  // namespace tv
