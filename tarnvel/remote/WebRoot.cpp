// The web root in the data folder: the built-in archive unpacked once per product
// version, plus the two generated files config.js and index_<language>.html.

#include "WebServer.h"
#include "WebServerInternal.h"

#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards g_messageHook, which may be set on one thread while another shows a message.
std::mutex g_hookLock;
std::function<void(const QString&)> g_messageHook;
// Generated files are written one at a time (start-up, the dialog and the settings window may overlap).
std::mutex g_writeLock;

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// Throws when the file cannot be opened, so that an empty result is not mistaken for a failure. A
// leading byte-order mark is taken off, because writeUtf8Bom() puts its own in front.
QString readUtf8(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + path + ": " + f.errorString()).toStdString());
    QByteArray data = f.readAll();
    if (data.startsWith(kBom)) data.remove(0, kBom.size());
    return QString::fromUtf8(data);
}

// Writes text as UTF-8 with a byte-order mark through a temp file and a rename.
void writeUtf8Bom(const QString& path, const QString& text) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
    f.write(kBom);
    f.write(text.toUtf8());
    // The results of the two writes need no check of their own: QSaveFile remembers a write error
    // and commit() then fails, leaving the previous file in place.
    if (!f.commit()) throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// An entry name that stays inside the target folder: relative, no "..", no backslash.
bool safeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // Refuses a drive prefix such as "C:".
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        if (p == QLatin1String("..") || p == QLatin1String(".")) return false;
        // Only the last part may be empty, which is how a folder entry looks: "js/" splits into
        // "js" and "". So "js/" and "js/app.js" pass, while "js//app.js" and "js/../app.js" do
        // not.
        if (p.isEmpty() && i != parts.size() - 1) return false;   // "a//b"
    }
    return true;
}

// Makes the folders of an entry's relative path inside folder, one at a time. A link met
// on the way (to a folder or anything else) is removed and a real folder made in its
// place, so that nothing is written through a link into another place.
void makeRealFolders(const QString& folder, const QString& relativeFolder) {
    // The folder itself must exist already; only the parts below it are looked at.
    QString path = folder;
    for (const QString& part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // lstat() describes the link itself, where stat() would describe its target and let a link
        // to a folder pass as a folder.
        if (::lstat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            // A plain file in the way is not deleted; the unpacking stops instead.
            if (!S_ISLNK(st.st_mode)) throw std::runtime_error(("not a folder: " + path).toStdString());
            if (::unlink(native.constData()) != 0) throw std::runtime_error(("cannot remove the link " + path).toStdString());
        }
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error(("cannot create " + path).toStdString());
    }
}

// Discards instead of closing, since the archive is only read and there is nothing to write back.
// This also releases the source the archive has taken over.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};

QString zipError(zip_t* z) { return QString::fromUtf8(zip_strerror(z)); }

// Unpacks in two passes: the first checks each entry and collects its name, the second writes. A
// bad name or a link entry therefore stops the work before the folder is touched, but a failure in
// the second pass leaves the files already written.
void extractOrThrow(const QString& asset, const QString& folder) {
    QFile in(asset);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot open archive " + asset).toStdString());
    // The archive is read into memory because libzip cannot open a Qt resource path. The source
    // below does not copy the bytes, so this array must outlive the archive; being declared before
    // it, it is destroyed after it.
    const QByteArray data = in.readAll();
    in.close();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &err);
    if (!src) throw std::runtime_error(std::string("archive: ") + zip_error_strerror(&err));
    std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z) {
        // The archive owns the source only once it has opened; after a failure it must be freed
        // here.
        zip_source_free(src);
        // Copied before zip_error_fini() frees the message.
        const std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw std::runtime_error("damaged archive: " + text);
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    // Every name is checked before anything is written.
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) throw std::runtime_error("archive: " + zipError(z.get()).toStdString());
        const QString name = QString::fromUtf8(raw);
        if (!safeEntryName(name)) throw std::runtime_error(("unsafe entry name in archive: " + name).toStdString());
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        // Archives made on Unix keep the file mode in the upper 16 bits: attributes 0xA1FF0000
        // give 0xA1FF, and masked with S_IFMT 0xA000, which is S_IFLNK.
        if (zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &os, &attributes) == 0 &&
            os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            throw std::runtime_error(("link entry in archive: " + name).toStdString());
        // Added in entry order without gaps, so that names.at(i) in the second pass belongs to
        // entry i.
        names << name;
    }
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) throw std::runtime_error(("cannot create " + folder).toStdString());
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names.at(static_cast<qsizetype>(i));
        if (name.endsWith(QLatin1Char('/'))) {
            makeRealFolders(folder, name);
            continue;
        }
        const QString target = dir.filePath(name);
        // "js/lib/a.js" gives "js/lib". A name without a slash gives -1, which is raised to 0 for
        // an empty path; left(-1) would return the whole name and a folder would be made where the
        // file belongs.
        makeRealFolders(folder, name.left(std::max<qsizetype>(0, name.lastIndexOf(QLatin1Char('/')))));
        zip_file_t* entry = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
        if (!entry) throw std::runtime_error(("archive entry " + name + ": " + zipError(z.get())).toStdString());
        // An existing link at the target is replaced, never followed.
        if (QFileInfo(target).isSymLink()) QFile::remove(target);
        QSaveFile out(target);
        bool ok = out.open(QIODevice::WriteOnly);
        char buffer[16384];
        zip_int64_t n = 0;
        while (ok && (n = zip_fread(entry, buffer, sizeof buffer)) > 0) ok = out.write(buffer, n) == n;
        // A negative count is a read error, for example a checksum that does not match. The file
        // is then not committed, and QSaveFile drops its temp file, so an earlier version of the
        // target stays whole.
        if (n < 0) ok = false;
        zip_fclose(entry);
        if (!ok || !out.commit())
            throw std::runtime_error(("cannot write " + target + ": " + out.errorString()).toStdString());
    }
}

// Language codes such as "en-US" or "zh-TW"; anything else never names a file.
bool plainLanguageCode(const QString& code) {
    // One language part and up to two further parts: "en" and "zh-Hant-TW" pass; "en_US" and
    // "../en" do not. The code becomes part of a file name, so slashes and dots must stay out.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,2}$"));
    return re.match(code).hasMatch();
}

}  // namespace

namespace tv::remote {
// The hook is copied under the lock and called after it is released, so a hook that itself calls
// setMessageHook() does not deadlock. With no hook set the text is dropped.
void showUserMessage(const QString& text) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_messageHook;
    }
    if (hook) hook(text);
}
}  // namespace tv::remote

// A message whose hook was copied just before may still reach the old hook after this returns, so
// what that hook uses must live on a little longer.
void WebServer::setMessageHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(g_hookLock);
    g_messageHook = std::move(hook);
}

QString WebServer::WebRootPath() { return commonFuns::DataFolder() + QStringLiteral("/WebRoot"); }

QString WebServer::EmbeddedArchivePath() { return QStringLiteral(":/Assets/TQScript.zip"); }

// Turns every standard exception of the unpacking into a log line and false. Files in the folder
// that the archive does not name are left there.
bool WebServer::ExtractEmbeddedZip(const QString& asset, const QString& folder) {
    try {
        extractOrThrow(asset, folder);
        return true;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("解压失败: ") + tv::exceptionFullText(ex));
        return false;
    }
}

// Unpacks the archive when the web root is missing or its version differs, then writes the two
// generated files. These are written on every call, since address, port and language can change
// while the version stays the same.
bool WebServer::ReadyWebServerResources(const QString& address, int port) {
    const QString root = WebRootPath();
    const bool existed = QFileInfo(root).isDir();
    try {
        bool current = false;
        if (existed) {
            // A version file that cannot be read counts as another version.
            QFile v(root + QStringLiteral("/version.txt"));
            // The whole text must match exactly: even a line ending after the version in the file
            // would make each call unpack again.
            if (v.open(QIODevice::ReadOnly)) current = QString::fromUtf8(v.readAll()) == commonFuns::getPVer();
        }
        if (!current) {
            if (!existed && !QDir().mkpath(root)) throw std::runtime_error(("cannot create " + root).toStdString());
            // The cause is already logged by the callee.
            if (!ExtractEmbeddedZip(EmbeddedArchivePath(), root)) return false;
        }
    } catch (const std::exception& ex) {
        Log::Error((existed ? QStringLiteral("【ReadyWebServerResources_2】") : QStringLiteral("【ReadyWebServerResources_1】")) +
                   tv::exceptionFullText(ex));
        return false;
    }
    // This step and the next log their own failures and return nothing, so the result is true even
    // when a generated file could not be written.
    updateNetCfg(address, port);
    GenerateRemoteHtmlWithLanSel();
    return true;
}

// Fills in a copy of the template and leaves the template itself alone, so its placeholders are
// there again for the next address or port.
void WebServer::updateNetCfg(const QString& address, int port) {
    const QString root = WebRootPath();
    const QString templatePath = root + QStringLiteral("/configTMP.js");
    if (!QFileInfo::exists(templatePath)) {
        Log::Warning(QStringLiteral("【updateNetCfg】configTMP.js 不存在，跳过"));
        return;
    }
    try {
        // Only an IP literal goes into the script; anything else leaves the address empty.
        QHostAddress parsed;
        const QString ip = parsed.setAddress(address) ? address : QString();
        QString text = readUtf8(templatePath);
        text.replace(QStringLiteral("##netIP##"), ip);
        text.replace(QStringLiteral("##netPort##"), QString::number(port));
        // Taken only once the text is ready, so reading the template does not hold up another
        // writer.
        std::lock_guard lock(g_writeLock);
        writeUtf8Bom(root + QStringLiteral("/config.js"), text);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("【ReadyWebServerResources_4】") + tv::exceptionFullText(ex));
        // The lookup and the hook run inside a catch block, where the outer try no longer helps;
        // without this one their exception would leave the function.
        try {
            tv::remote::showUserMessage(Localizer::Instance().Item(QStringLiteral("NetworkUpdateError_WebServerStr")));
        } catch (const std::exception& hookFailure) {
            Log::Error(QStringLiteral("[updateNetCfg] ") + tv::exceptionFullText(hookFailure));
        }
    }
}

void WebServer::GenerateRemoteHtmlWithLanSel() {
    try {
        const QString language = AppConfigManager::RunConfig().LanguageSel();
        // Checked before the language becomes part of the output file's name.
        if (!plainLanguageCode(language))
            throw std::runtime_error(("not a language code: " + language).toStdString());
        const QString root = WebRootPath();
        const QString text = readUtf8(root + QStringLiteral("/indexTMP.html"));
        // In "{{Title}}" the first capture is "Title", the key handed to the localizer.
        static const QRegularExpression placeholder(QStringLiteral("\\{\\{(\\w+)\\}\\}"));
        QString out;
        out.reserve(text.size() + 1024);
        qsizetype last = 0;
        const Localizer& loc = Localizer::Instance();
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Copies the text between the previous placeholder and this one. For "<p>{{Hi}}</p>"
            // the match runs from 3 to 9: "<p>" is copied, the text for "Hi" follows, last becomes
            // 9, and "</p>" is added after the loop. Inserted text is not searched again, so
            // braces in a translation stay as they are.
            out += QStringView(text).mid(last, m.capturedStart() - last);
            // Escaped so that "<" or "&" in a translation shows as text instead of becoming
            // markup.
            out += htmlEscape(loc.Item(m.captured(1)));
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        std::lock_guard lock(g_writeLock);
        writeUtf8Bom(root + QStringLiteral("/index_") + language + QStringLiteral(".html"), out);
    } catch (const std::exception& ex) {
        // Only a warning: a page written earlier for this language stays in place and can still be
        // served.
        Log::Warning(QStringLiteral("【GenerateRemoteHtmlWithLanSel】") + tv::exceptionFullText(ex));
    }
}
