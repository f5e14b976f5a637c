#pragma once
// The settings archive: one ZIP file with the settings file and the user's own sound
// files, to move the settings to another machine. No window is needed here: the settings
// window's Export and Import buttons call these with the paths the user picked.
//
// An archive is only ever read after every entry has passed the checks below, so a
// crafted archive can neither write outside its folder nor replace the settings with
// something unreadable, nor with the defaults (an archive without our settings file).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

class Config;

namespace tv::archive {

// The settings file's entry name.
inline constexpr const char* kSettingsEntry = "tqsettings.json";

// What an archive we accept may hold: entries, bytes unpacked in all, and bytes of the
// settings entry (the settings store reads no larger settings file either).
struct Limits {
    int maxEntries = 64;
    std::int64_t maxUnpackedBytes = std::int64_t(256) * 1024 * 1024;
    std::int64_t maxSettingsBytes = std::int64_t(8) * 1024 * 1024;
};

// The sound files of the settings that go into an archive: Prompt1, Prompt2, time-up, in
// this order, each an existing regular .mp3 or .wav file (a built-in sound's bare name
// names no file). Each entry name once: a second file of a name already taken is left
// out with a Warning; the same file named twice goes in once.
QStringList soundFilesToPack(const Config& config);

// Writes the archive at zipPath: "tqsettings.json" (a copy of settingsFile, when it
// exists), then the sound files under their own names, deflated. The archive is written
// to a temporary file and renamed over zipPath when complete. Throws std::runtime_error.
void writeArchive(const QString& zipPath, const QString& settingsFile, const QStringList& soundFiles);

// An archive that cannot be imported: damaged, not a ZIP, or refused by the checks.
struct InvalidArchive : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Unpacked {
    QString folder;                   // the new import folder
    std::shared_ptr<Config> settings; // read strictly
    QStringList soundFiles;           // unpacked sound files, in archive order
};

// Checks every entry of zipPath (a plain name at the root: no slash, backslash or NUL,
// not "." or "..", a regular file (a mode without file-type bits counts as one; links
// are refused), not encrypted, "tqsettings.json" or an .mp3/.wav; at most the limits'
// entries, bytes in all and settings bytes read; the same name twice only with the same
// bytes; a "tqsettings.json" among them), then unpacks it into a new folder (mode 0700)
// "Tarnvel_Import_<guid>" in tempRoot and reads the settings strictly: a settings file
// that cannot be read, or that names none of the settings table's keys (another
// program's), refuses the archive. Throws InvalidArchive for a bad archive or settings
// file, std::runtime_error for a failure of our own disk; a refused archive leaves nothing
// in tempRoot. Any thread.
Unpacked unpackArchive(const QString& zipPath, const QString& tempRoot, const Limits& limits = {});

// Removes what an import unpacked, keeping its (then empty) folder.
void clearUnpacked(const QString& folder);

// Copies the unpacked sound files into folder (a file of the same name, or a link, is
// replaced, never written through) and points the sound settings of config whose file
// names came with the archive there; bare built-in names stay. Returns the copied names.
// Throws std::runtime_error.
QStringList copySoundsAndRepoint(const QStringList& soundFiles, const QString& folder, Config& config);

}  // namespace tv::archive
