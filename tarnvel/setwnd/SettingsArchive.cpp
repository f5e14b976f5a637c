#include "setwnd/SettingsArchive.h"

#include "base/Log.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "settings/TQJsonContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUuid>

#include <zip.h>

#include <sys/stat.h>

namespace tv::archive {
namespace {

bool isSoundName(const QString& name) {
    return name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive);
}

// A built-in sound is stored by its bare name; a file of the user's is a full path.
bool isBareName(const QString& value) {
    return !value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\'));
}

QString zipError(zip_t* za) { return QString::fromUtf8(zip_strerror(za)); }

struct ZipCloser {
    zip_t* za = nullptr;
    ~ZipCloser() {
        if (za) zip_discard(za);
    }
};

struct ZipFileCloser {
    zip_file_t* f = nullptr;
    ~ZipFileCloser() {
        if (f) zip_fclose(f);
    }
};

// The checks every entry must pass before anything is unpacked.
void checkEntry(zip_t* za, zip_uint64_t index, std::int64_t settingsCap) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) throw InvalidArchive(zipError(za).toStdString());
    if (!(st.valid & ZIP_STAT_NAME) || !st.name) throw InvalidArchive("an entry without a name");
    const QByteArray raw(st.name);
    const QString name = QString::fromUtf8(raw);
    const auto refuse = [&](const char* why) {
        throw InvalidArchive(std::string("entry \"") + raw.toStdString() + "\": " + why);
    };
    if (raw.isEmpty() || raw.contains('/') || raw.contains('\\') || raw.contains('\0') || raw == "." || raw == "..")
        refuse("not a plain name at the archive's root");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) refuse("encrypted");
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        const mode_t mode = mode_t(attributes >> 16);
        // Some writers (Python's zipfile among them) store only the permission bits: a mode
        // without a file type is a regular file.
        if (S_ISLNK(mode)) refuse("a link");
        if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) refuse("not a regular file");
    }
    if (name != QLatin1String(kSettingsEntry) && !isSoundName(name)) refuse("neither the settings nor a sound");
    if (name == QLatin1String(kSettingsEntry) && (st.valid & ZIP_STAT_SIZE) && std::int64_t(st.size) > settingsCap)
        refuse("the settings file is larger than the limit");
}

// Streams one entry to sink (when given) and returns its SHA-256; counts what is read
// against the archive's byte budget and the entry's own cap (the stated size may lie).
QByteArray readEntry(zip_t* za, zip_uint64_t index, QIODevice* sink, std::int64_t& budget, std::int64_t cap) {
    ZipFileCloser f{zip_fopen_index(za, index, 0)};
    if (!f.f) throw InvalidArchive(zipError(za).toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f.f, buffer, sizeof buffer);
        if (got < 0) throw InvalidArchive(QString::fromUtf8(zip_file_strerror(f.f)).toStdString());
        if (got == 0) break;
        budget -= got;
        cap -= got;
        if (budget < 0) throw InvalidArchive("the archive unpacks to more than the limit");
        if (cap < 0) throw InvalidArchive("an entry unpacks to more than its limit");
        hash.addData(QByteArrayView(buffer, got));
        if (sink && sink->write(buffer, got) != got) throw std::runtime_error(sink->errorString().toStdString());
    }
    return hash.result();
}

}  // namespace

QStringList soundFilesToPack(const Config& config) {
    QStringList files;
    QHash<QString, QString> byName;  // entry name → canonical path of the file packed under it
    for (const QString& value : {config.Prompt1()->MusicFile(), config.Prompt2()->MusicFile(), config.EndMusicMusicFile()}) {
        if (value.isEmpty() || isBareName(value)) continue;
        const QFileInfo fi(value);
        // Only sound files: a settings value from elsewhere (an imported archive) must not
        // make the next export pack an arbitrary file of the user's.
        if (!fi.isAbsolute() || !fi.isFile() || !isSoundName(fi.fileName())) continue;
        const QString canonical = fi.canonicalFilePath();
        const auto it = byName.constFind(fi.fileName());
        if (it != byName.constEnd()) {
            if (*it != canonical)
                Log::Warning(QStringLiteral("[SetWnd.ExPort] a second sound named %1 is left out: %2")
                                 .arg(fi.fileName(), value));
            continue;
        }
        byName.insert(fi.fileName(), canonical);
        files << value;
    }
    return files;
}

void writeArchive(const QString& zipPath, const QString& settingsFile, const QStringList& soundFiles) {
    int error = 0;
    ZipCloser za{zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error)};
    if (!za.za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error("cannot create " + zipPath.toStdString() + ": " + text);
    }
    const auto add = [&](const QString& name, const QString& source) {
        zip_source_t* src = zip_source_file(za.za, QFile::encodeName(source).constData(), 0, -1);
        if (!src) throw std::runtime_error("cannot read " + source.toStdString() + ": " + zipError(za.za).toStdString());
        const zip_int64_t index = zip_file_add(za.za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            throw std::runtime_error("cannot add " + name.toStdString() + ": " + zipError(za.za).toStdString());
        }
        if (zip_set_file_compression(za.za, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            throw std::runtime_error(zipError(za.za).toStdString());
    };
    if (QFileInfo(settingsFile).isFile()) add(QString::fromLatin1(kSettingsEntry), settingsFile);
    for (const QString& file : soundFiles) add(QFileInfo(file).fileName(), file);
    // libzip writes a temporary file beside the target and renames it when all is written.
    if (zip_close(za.za) != 0) throw std::runtime_error("cannot write " + zipPath.toStdString() + ": " + zipError(za.za).toStdString());
    za.za = nullptr;
}

Unpacked unpackArchive(const QString& zipPath, const QString& tempRoot, const Limits& limits) {
    int error = 0;
    // Without the strict consistency check: it refuses any name given twice, and older
    // exports wrote one file twice; duplicates are compared below instead.
    ZipCloser za{zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error)};
    if (!za.za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw InvalidArchive(text);
    }
    const zip_int64_t count = zip_get_num_entries(za.za, 0);
    if (count < 0 || count > limits.maxEntries) throw InvalidArchive("too many entries");
    for (zip_int64_t i = 0; i < count; ++i) checkEntry(za.za, zip_uint64_t(i), limits.maxSettingsBytes);
    // Without its settings file an archive would replace every setting with the defaults.
    if (zip_name_locate(za.za, kSettingsEntry, 0) < 0) throw InvalidArchive("no settings file");

    Unpacked out;
    out.folder = QDir(tempRoot).filePath(QStringLiteral("Tarnvel_Import_") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (::mkdir(QFile::encodeName(out.folder).constData(), 0700) != 0)
        throw std::runtime_error("cannot create " + out.folder.toStdString());
    try {
        std::int64_t budget = limits.maxUnpackedBytes;
        QHash<QString, QByteArray> hashes;
        QByteArray settingsBytes;  // the settings entry is there (located above)
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(za.za, zip_uint64_t(i), 0));
            const std::int64_t cap = name == QLatin1String(kSettingsEntry) ? limits.maxSettingsBytes : budget;
            if (hashes.contains(name)) {
                // The same file named twice by older exports: fine when the bytes agree.
                if (readEntry(za.za, zip_uint64_t(i), nullptr, budget, cap) != hashes.value(name))
                    throw InvalidArchive("two different entries named " + name.toStdString());
                continue;
            }
            const QString path = QDir(out.folder).filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
                throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
            hashes.insert(name, readEntry(za.za, zip_uint64_t(i), &file, budget, cap));
            file.close();
            if (name == QLatin1String(kSettingsEntry)) {
                if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
                settingsBytes = file.readAll();
            } else {
                out.soundFiles << path;
            }
        }
        // Strictly: a settings file we cannot read is a bad archive, never the defaults; and
        // so is one that names none of our settings (another program's), which would
        // give the defaults too.
        bool ours = false;
        try {
            out.settings = TQJsonContext::Default().DeserializeConfig(settingsBytes);
            ours = TQJsonContext::Default().NamesAnySetting(settingsBytes);
        } catch (const std::exception& ex) {
            throw InvalidArchive(std::string("settings: ") + ex.what());
        }
        if (!out.settings) throw InvalidArchive("settings: null");
        if (!ours) throw InvalidArchive("settings: none of the program's settings");
    } catch (...) {
        QDir(out.folder).removeRecursively();
        throw;
    }
    return out;
}

void clearUnpacked(const QString& folder) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const bool gone = fi.isDir() && !fi.isSymLink() ? QDir(fi.filePath()).removeRecursively() : QFile::remove(fi.filePath());
        if (!gone) Log::Warning(QStringLiteral("[SetWnd.ImPort] cannot remove ") + fi.filePath());
    }
}

QStringList copySoundsAndRepoint(const QStringList& soundFiles, const QString& folder, Config& config) {
    QStringList copied;
    for (const QString& source : soundFiles) {
        const QString name = QFileInfo(source).fileName();
        const QString target = QDir(folder).filePath(name);
        // A link there is replaced by the file, not written through.
        if (QFileInfo(target).isSymLink() && !QFile::remove(target))
            throw std::runtime_error("cannot replace " + target.toStdString());
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + source.toStdString());
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
        char buffer[65536];
        for (qint64 got; (got = in.read(buffer, sizeof buffer)) > 0;)
            if (out.write(buffer, got) != got) throw std::runtime_error(out.errorString().toStdString());
        if (!out.commit()) throw std::runtime_error("cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
        copied << name;
    }
    const auto repoint = [&](const QString& value) -> std::optional<QString> {
        if (value.isEmpty() || isBareName(value)) return std::nullopt;
        const QString name = QFileInfo(value).fileName();
        if (!copied.contains(name)) return std::nullopt;
        return QDir(folder).filePath(name);
    };
    if (auto v = repoint(config.Prompt1()->MusicFile())) config.Prompt1()->setMusicFile(*v);
    if (auto v = repoint(config.Prompt2()->MusicFile())) config.Prompt2()->setMusicFile(*v);
    if (auto v = repoint(config.EndMusicMusicFile())) config.setEndMusicMusicFile(*v);
    return copied;
}

}  // namespace tv::archive
