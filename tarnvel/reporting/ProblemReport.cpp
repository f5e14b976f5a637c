#include "reporting/ProblemReport.h"

#include "reporting/RunningSoftwareService.h"
#include "reporting/ScreenCapture.h"
#include "platform/MacPermission.h"
#include "reporting/SystemEnvironment.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <zip.h>

#include <algorithm>
#include <numeric>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_providerMutex;
std::function<QString(int)> g_dumpProvider;
ProblemReport::CaptureVeil g_captureVeil;
// One capture at a time, so one report never gives back what another one's capture hid.
QMutex g_captureMutex;

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// ---- The archive is written into a file we created ourselves (owner-only, exclusively):
// libzip's own file writer would replace it by a temp file renamed into place with the
// default permissions.
struct FdSink {
    int fd = -1;
    zip_uint64_t readPos = 0;
    zip_uint64_t writePos = 0;
    zip_error_t error{};
};

zip_int64_t fileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? zip_int64_t(st.st_size) : -1;
}

zip_int64_t fdSinkCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FdSink*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->readPos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const ssize_t n = pread(s->fd, data, len, off_t(s->readPos));
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        s->readPos += zip_uint64_t(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st) return -1;
        zip_stat_init(st);
        const zip_int64_t size = fileSize(s->fd);
        if (size < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        st->valid = ZIP_STAT_SIZE;
        st->size = zip_uint64_t(size);
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t size = fileSize(s->fd);
        const zip_int64_t pos = zip_source_seek_compute_offset(s->readPos, zip_uint64_t(std::max<zip_int64_t>(size, 0)),
                                                               data, len, &s->error);
        if (pos < 0) return -1;
        s->readPos = zip_uint64_t(pos);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s->readPos);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        if (ftruncate(s->fd, 0) != 0) {
            zip_error_set(&s->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        s->writePos = 0;
        return 0;
    case ZIP_SOURCE_WRITE: {
        const ssize_t n = pwrite(s->fd, data, len, off_t(s->writePos));
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        s->writePos += zip_uint64_t(n);
        return n;
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t size = fileSize(s->fd);
        const zip_int64_t pos = zip_source_seek_compute_offset(s->writePos, zip_uint64_t(std::max<zip_int64_t>(size, 0)),
                                                               data, len, &s->error);
        if (pos < 0) return -1;
        s->writePos = zip_uint64_t(pos);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(s->writePos);
    case ZIP_SOURCE_COMMIT_WRITE:
        if (fsync(s->fd) != 0) {
            zip_error_set(&s->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS,
            zip_source_cmd_t(-1));
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

QString zipErrorText(zip_t* za) { return QString::fromUtf8(zip_strerror(za)); }

void setEntryOptions(zip_t* za, zip_int64_t index) {
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(za, zip_uint64_t(index), std::time(nullptr), 0) != 0)
        fail(QStringLiteral("zip entry options: ") + zipErrorText(za));
}

// Reads a file's newest `take` bytes (all of it when take < 0 or it is smaller) at once, so
// that the entry holds what the file held when it was packed: libzip would read a file source
// only when the archive closes, and a tracking file another report removes in between would
// fail the whole archive. Answers false, adding nothing, for a file that is gone by now; any
// other failure throws. `packedSize` is the file's size when it was read.
bool addFileEntry(zip_t* za, const QString& entryName, const QString& path, qint64 take, qint64* packedSize = nullptr) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(QStringLiteral("not a file: ") + path);
    }
    const qint64 size = qint64(st.st_size);
    if (take < 0 || take > size) take = size;
    void* bytes = std::malloc(size_t(std::max<qint64>(take, 1)));
    if (!bytes) {
        ::close(fd);
        fail(QStringLiteral("out of memory for ") + path);
    }
    qint64 got = 0;
    while (got < take) {
        const ssize_t n = pread(fd, static_cast<char*>(bytes) + got, size_t(take - got), off_t(size - take + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            std::free(bytes);
            ::close(fd);
            fail(QStringLiteral("%1: %2").arg(path, why));
        }
        if (n == 0) break;  // cut short while we read: what is there goes in
        got += n;
    }
    ::close(fd);
    zip_source_t* src = zip_source_buffer(za, bytes, zip_uint64_t(got), 1);
    if (!src) {
        std::free(bytes);
        fail(QStringLiteral("%1: %2").arg(path, zipErrorText(za)));
    }
    const zip_int64_t index = zip_file_add(za, entryName.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        fail(QStringLiteral("%1: %2").arg(entryName, zipErrorText(za)));
    }
    setEntryOptions(za, index);
    if (packedSize) *packedSize = size;
    return true;
}

// One copied file of the archive and how much of it goes in.
struct PlannedFile {
    QString entry;
    QString path;
    qint64 size = 0;
    qint64 take = 0;  // its newest bytes; 0 for an empty file
    bool left = false;  // no budget left for it
};

// A tracking file a report packed, and its size then: the clean-up after the upload removes
// it only when it has not grown since (what was added after the packing goes with the next
// report).
struct PackedFile {
    QString path;
    qint64 size = 0;
};

// Shares the budget out, newest files first: a report is about what happened lately, and
// old months of logs must not crowd out the current one. Each file gets at most the cap.
void shareBudget(QList<PlannedFile>& files, qint64 cap, qint64 budget) {
    QList<int> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    QList<QDateTime> modified;
    for (PlannedFile& f : files) {
        const QFileInfo fi(f.path);
        f.size = fi.size();
        modified << fi.lastModified();
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return modified[a] > modified[b]; });
    for (int i : order) {
        PlannedFile& f = files[i];
        f.take = std::min({f.size, cap, budget});
        f.left = f.size > 0 && f.take <= 0;
        budget -= std::max<qint64>(f.take, 0);
    }
}

QStringList listFiles(const QString& dir, const QString& pattern) {
    QStringList files;
    const QDir d(dir);
    if (!d.exists()) return files;
    for (const QString& name : d.entryList({pattern}, QDir::Files, QDir::Unsorted)) files << d.filePath(name);
    return files;
}

// A folder of a new random 8.3 name, created owner-only and exclusively.
QString makePrivateFolder(const QString& parent) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name;
        for (int i = 0; i < 12; ++i) {
            if (i == 8) name += QLatin1Char('.');
            name += QLatin1Char(chars[QRandomGenerator::system()->bounded(36)]);
        }
        const QString path = QDir(parent).filePath(name);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
        if (errno != EEXIST) break;
    }
    fail(QStringLiteral("cannot create a screenshot folder in ") + parent + QStringLiteral(": ") +
         QString::fromLocal8Bit(std::strerror(errno)));
}

struct Collected {
    QString dump;
    QString apps;
    QString permissions;
    QStringList logs, runlogs, images, wndLogs;
};

QString windowDump() {
    std::function<QString(int)> provider;
    {
        QMutexLocker lock(&g_providerMutex);
        provider = g_dumpProvider;
    }
    const QString effective = provider ? provider(1) : QString();
    const QString raw = provider ? provider(3) : QString();
    return QStringLiteral("###########有效窗口###############\n") + effective +
           QStringLiteral("\n###########原始窗口###############\n") + raw;
}

QString runningAppsText() {
    QString text;
    for (const RunningApp& a : RunningSoftwareService::GetRunningApps())
        text += a.Name + QLatin1Char('(') + a.Version + QStringLiteral(") , ") + a.Path + QLatin1Char('\n');
    return text;
}

// The permission summary is macOS's alone. Keynote is asked for by the bundle identifier the
// rest of the program uses: the short "com.apple.Keynote" names no installed application and
// would always read as not running.
QString permissionsText() {
#ifdef Q_OS_MACOS
    return ProblemReport::permissionText(
        MacOSPermissionChecker::QueryAll(QStringList{QStringLiteral("com.microsoft.Powerpoint"), QStringLiteral("com.apple.iWork.Keynote")}));
#else
    return QString();
#endif
}

// Runs the capture with the veil of the application in place: what it hides is hidden on
// the UI thread before the capture starts and given back there after it, whatever happens.
// A veil that fails leaves the screenshots out rather than risk what it should have hidden.
void captureVeiled(const std::function<void()>& capture) {
    QMutexLocker serial(&g_captureMutex);
    ProblemReport::CaptureVeil veil;
    {
        QMutexLocker lock(&g_providerMutex);
        veil = g_captureVeil;
    }
    if (!veil) {
        capture();
        return;
    }
    std::function<void()> giveBack;
    bool veiled = false;
    ui::invoke([&] {
        try {
            giveBack = veil();
            veiled = true;
        } catch (const std::exception& ex) {
            Log::Warning(QStringLiteral("[PostInformationToServer] Screenshots left out: ") + QString::fromUtf8(ex.what()));
        }
    });
    if (!veiled) return;
    capture();
    if (giveBack) ui::post([giveBack] {
        try {
            giveBack();
        } catch (const std::exception& ex) {
            Log::Warning(QStringLiteral("[PostInformationToServer] ") + QString::fromUtf8(ex.what()));
        }
    });
}

Collected collect(const QString& data, const QString& shotFolder, bool withScreenshots) {
    Collected c;
    // A pool of the upload's own: the caller often waits for the upload on a thread of the
    // global pool, which on a small machine may have no thread left for these jobs.
    QThreadPool pool;
    pool.setMaxThreadCount(5);
    auto text = [](auto fn) {
        try {
            return fn();
        } catch (...) {
            return QString();
        }
    };
    QFuture<QString> dump = QtConcurrent::run(&pool, [&] { return text(windowDump); });
    QFuture<QString> apps = QtConcurrent::run(&pool, [&] { return text(runningAppsText); });
    QFuture<void> shots = QtConcurrent::run(&pool, [&] {
        if (!withScreenshots) return;
        captureVeiled([&] {
            try {
                ScreenCapture::captureScreens(ScreenCapture::screens(), shotFolder);
            } catch (const std::exception& ex) {
                Log::Information(QStringLiteral("[WARN] 截图失败: ") + QString::fromUtf8(ex.what()));
            }
        });
    });
    QFuture<QString> permissions = QtConcurrent::run(&pool, [&] { return text(permissionsText); });
    QFuture<void> lists = QtConcurrent::run(&pool, [&] {
        try {
            c.logs = listFiles(QDir(data).filePath(QStringLiteral("logs")), QStringLiteral("*.txt"));
            c.runlogs = listFiles(QDir(data).filePath(QStringLiteral("runlog")), QStringLiteral("*.txt"));
            c.images = listFiles(QDir(data).filePath(QStringLiteral("imageLogs")), QStringLiteral("*.png"));
            c.wndLogs = listFiles(QDir(data).filePath(QStringLiteral("wndLogs")), QStringLiteral("*.txt"));
        } catch (...) {
        }
    });
    dump.waitForFinished();
    apps.waitForFinished();
    shots.waitForFinished();
    permissions.waitForFinished();
    lists.waitForFinished();
    c.dump = dump.result();
    c.apps = apps.result();
    c.permissions = permissions.result();
    return c;
}

// Writes the archive; answers the tracking files it packed. A listed file that is gone by
// the time it is packed (another report's clean-up removed it) is left out, not a failure.
QList<PackedFile> writeArchive(const QString& path, const Collected& c, const QString& data, const QString& shotFolder,
                               bool withScreenshots, const ProblemReport::Options& o) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    FdSink sink;
    sink.fd = fd;
    zip_error_init(&sink.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(fdSinkCallback, &sink, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        if (src) zip_source_free(src);
        zip_error_fini(&error);
        ::close(fd);
        fail(QStringLiteral("%1: %2").arg(path, why));
    }
    zip_error_fini(&error);
    try {
        QList<PlannedFile> files;
        auto plan = [&files](const QStringList& paths, const QString& prefix) {
            for (const QString& f : paths) files << PlannedFile{prefix + QFileInfo(f).fileName(), f};
        };
        plan(c.logs, QString());
        plan(c.runlogs, QString());
        const qsizetype trackingFrom = files.size();
        plan(c.images, QStringLiteral("images/"));
        plan(c.wndLogs, QStringLiteral("wndLogs/"));
        const qsizetype textsAt = files.size();
        if (withScreenshots) plan(listFiles(shotFolder, QStringLiteral("*.png")), QString());
        shareBudget(files, o.entryCap, o.archiveBudget);
        QList<PackedFile> packed;
        auto copy = [&](qsizetype i) {
            const PlannedFile& f = files[i];
            qint64 size = 0;
            // take 0: the file was empty when the budget was shared; whatever it holds now goes in
            if (!f.left && addFileEntry(za, f.entry, f.path, f.take > 0 ? f.take : -1, &size) && i >= trackingFrom &&
                i < textsAt)
                packed << PackedFile{f.path, size};
        };
        for (qsizetype i = 0; i < textsAt; ++i) copy(i);
        if (!c.dump.isEmpty()) ProblemReport::AddTextEntryAsync(za, QStringLiteral("debug_info.txt"), c.dump);
        if (!c.apps.isEmpty()) ProblemReport::AddTextEntryAsync(za, QStringLiteral("App_Info.txt"), c.apps);
        if (!c.permissions.isEmpty()) ProblemReport::AddTextEntryAsync(za, QStringLiteral("Permission_Info.txt"), c.permissions);
        for (qsizetype i = textsAt; i < files.size(); ++i) copy(i);
        const QString settings = QDir(data).filePath(QStringLiteral("tqsettings.json"));
        // the settings file is small and must arrive whole, whatever the logs left over
        if (QFileInfo(settings).isFile()) addFileEntry(za, QStringLiteral("tqsettings.json"), settings, o.entryCap);
        if (zip_close(za) != 0) fail(QStringLiteral("%1: %2").arg(path, zipErrorText(za)));
        ::close(fd);
        return packed;
    } catch (...) {
        zip_discard(za);
        ::close(fd);
        throw;
    }
}

QString envInfo(const SystemEnvironment& env) {
    return QStringLiteral("名称：") + env.OperatingSystem.Name + QLatin1Char('\n') + QStringLiteral("版本：") +
           env.OperatingSystem.Version + QLatin1Char('\n') + QStringLiteral("架构：") + env.OperatingSystem.Architecture +
           QLatin1Char('\n') + QStringLiteral("框架：") + env.Runtime.Framework + QLatin1Char('\n') + QStringLiteral("版本：") +
           env.Runtime.Version + QLatin1Char('\n');
}

void addTextPart(QHttpMultiPart* form, const QString& name, const QString& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    form->append(part);
}

// Posts the form; true for a 2xx answer. Failures are logged here.
bool post(const QString& archivePath, const FormFields& fields, const ProblemReport::Options& o) {
    const QUrl url = o.endpoint.isEmpty() ? ProblemReport::endpoint() : o.endpoint;
    QNetworkAccessManager manager;
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto* file = new QFile(archivePath, form);
    QNetworkReply* reply = nullptr;
    try {
        if (!file->open(QIODevice::ReadOnly)) fail(archivePath + QStringLiteral(": ") + file->errorString());
        QHttpPart archive;
        archive.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
        archive.setHeader(QNetworkRequest::ContentDispositionHeader,
                          QStringLiteral("form-data; name=\"infoFiles\"; filename=\"%1\"").arg(QFileInfo(archivePath).fileName()));
        archive.setBodyDevice(file);
        form->append(archive);
        addTextPart(form, QStringLiteral("user"), ProblemReport::userPlaceholder());
        addTextPart(form, QStringLiteral("softName"), QStringLiteral("Tarnvel_KWX"));
        addTextPart(form, QStringLiteral("PVer"), commonFuns::getPVer());
        for (const auto& f : fields) addTextPart(form, f.first, f.second);
        const SystemEnvironment env;
        addTextPart(form, QStringLiteral("EnvInfo"), envInfo(env));
        addTextPart(form, QStringLiteral("machID"), env.EnvironmentFingerprint);

        QNetworkRequest request(url);
        // A redirect is answered as a failure: following it would either turn the report into an
        // empty GET whose 200 deletes the archive, or hand the whole report to another host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        reply = manager.post(request, form);
        form->setParent(reply);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(int(o.timeout.count()));
        if (!reply->isFinished()) loop.exec();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (timedOut)
            fail(QStringLiteral("no answer within %1 s").arg(o.timeout.count() / 1000.0));
        if (!status.isValid()) fail(reply->errorString());
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            Log::Warning(QStringLiteral("[PostInformationToServer] HTTP: ") + ProblemReport::statusName(code));
            delete reply;
            return false;
        }
        reply->readAll();
        delete reply;
        Log::Information(QStringLiteral("[PostInformationToServer] Upload success."));
        return true;
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("[PostInformationToServer:UploadError] ") + QString::fromUtf8(ex.what()));
        if (reply)
            delete reply;
        else
            delete form;
        return false;
    }
}

// Removes what this report sent, and only that: another report may be packing the tracking
// folders right now, and tracking goes on writing into them while this one uploads. A
// tracking folder left empty goes too.
void removeAfterSuccess(const QString& data, const QList<PackedFile>& packed, const QString& archive,
                        const QString& shotFolder) {
    TaskExtensions::FireAndForget(
        [data, packed, archive, shotFolder] {
            for (const PackedFile& f : packed) {
                const QFileInfo now(f.path);
                if (now.exists() && now.size() == f.size && !QFile::remove(f.path) && QFileInfo::exists(f.path)) return;
            }
            for (const char* name : {"imageLogs", "wndLogs"}) QDir(data).rmdir(QLatin1String(name));
            if (!QFile::remove(archive)) return;
            QDir shots(shotFolder);
            if (shots.exists()) shots.removeRecursively();
        },
        [](std::exception_ptr) {});
}

bool runUpload(const FormFields& fields, bool withScreenshots, const ProblemReport::Options& o) {
    QString archive;
    QString shotFolder;
    QString data;
    QList<PackedFile> packed;
    try {
        data = o.dataFolder.isEmpty() ? commonFuns::DataFolder() : o.dataFolder;
        const QString temp = o.tempFolder.isEmpty() ? QDir::tempPath() : o.tempFolder;
        archive = QDir(temp).filePath(QStringLiteral("TQ_logs_") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                      QStringLiteral(".zip"));
        shotFolder = makePrivateFolder(temp);
        const Collected c = collect(data, shotFolder, withScreenshots);
        if (o.listed) o.listed();
        packed = writeArchive(archive, c, data, shotFolder, withScreenshots, o);
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("[PostInformationToServer:GeneralError] ") + QString::fromUtf8(ex.what()));
        return false;
    }
    const bool ok = post(archive, fields, o);
    if (ok) removeAfterSuccess(data, packed, archive, shotFolder);
    return ok;
}

}  // namespace

QFuture<bool> ProblemReport::PostInformationToServer(const FormFields& fields, bool withScreenshots) {
    return PostInformationToServer(fields, withScreenshots, Options());
}

QFuture<bool> ProblemReport::PostInformationToServer(const FormFields& fields, bool withScreenshots, const Options& options) {
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // A thread of its own: the collection jobs take pool threads, and the network answer
    // needs an event loop that the caller's thread may not run.
    QThread* worker = QThread::create(tv::guardThread("ProblemReportUpload", [promise, fields, withScreenshots, options] {
        bool ok = false;
        try {
            ok = runUpload(fields, withScreenshots, options);
        } catch (const std::exception& ex) {
            Log::Warning(QStringLiteral("[PostInformationToServer:GeneralError] ") + QString::fromUtf8(ex.what()));
        }
        promise->addResult(ok);
        promise->finish();
    }));
    if (QCoreApplication* app = QCoreApplication::instance()) {
        worker->moveToThread(app->thread());
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    }
    worker->start();
    return future;
}

QFuture<MessageBoxResult> ProblemReport::SendWithProcessingBox(const FormFields& fields, bool withScreenshots) {
    Localizer& l = Localizer::Instance();
    return MessageBox::ShowProcessingModalAsync(
        l["Wait_IssueReportStr"], [fields, withScreenshots] { return PostInformationToServer(fields, withScreenshots).result(); },
        l["ThanksForFeedback_IssueReportStr"], l["FeedbackFailed_IssueReportStr"], 2);
}

QString ProblemReport::permissionText(const QList<QPair<QString, QString>>& summary) {
    QString text;
    for (const auto& [item, status] : summary) text += QStringLiteral("权限 ") + item + QStringLiteral(": ") + status + QLatin1Char('\n');
    return text;
}

void ProblemReport::AddTextEntryAsync(zip_t* archive, const QString& name, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    void* copy = std::malloc(size_t(std::max<qsizetype>(utf8.size(), 1)));
    if (!copy) fail(QStringLiteral("out of memory"));
    std::memcpy(copy, utf8.constData(), size_t(utf8.size()));
    zip_source_t* src = zip_source_buffer(archive, copy, zip_uint64_t(utf8.size()), 1);
    if (!src) {
        std::free(copy);
        fail(QStringLiteral("%1: %2").arg(name, zipErrorText(archive)));
    }
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        fail(QStringLiteral("%1: %2").arg(name, zipErrorText(archive)));
    }
    setEntryOptions(archive, index);
}

QUrl ProblemReport::endpoint() {
    const QUrl override(qEnvironmentVariable("TARNVEL_REPORT_URL"));
    if (override.isValid() && override.scheme() == QLatin1String("http") &&
        (override.host() == QLatin1String("127.0.0.1") || override.host() == QLatin1String("localhost")))
        return override;
    return QUrl(commonFuns::getWebUrl(QStringLiteral("upInfoKWX.php")));
}

QString ProblemReport::statusName(int status) {
    static const QHash<int, QString> names{
        {100, "Continue"}, {101, "SwitchingProtocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {204, "NoContent"}, {301, "MovedPermanently"}, {302, "Found"}, {303, "SeeOther"}, {304, "NotModified"},
        {307, "TemporaryRedirect"}, {308, "PermanentRedirect"}, {400, "BadRequest"}, {401, "Unauthorized"},
        {402, "PaymentRequired"}, {403, "Forbidden"}, {404, "NotFound"}, {405, "MethodNotAllowed"},
        {406, "NotAcceptable"}, {407, "ProxyAuthenticationRequired"}, {408, "RequestTimeout"}, {409, "Conflict"},
        {410, "Gone"}, {411, "LengthRequired"}, {412, "PreconditionFailed"}, {413, "RequestEntityTooLarge"},
        {414, "RequestUriTooLong"}, {415, "UnsupportedMediaType"}, {416, "RequestedRangeNotSatisfiable"},
        {417, "ExpectationFailed"}, {421, "MisdirectedRequest"}, {422, "UnprocessableEntity"}, {423, "Locked"},
        {424, "FailedDependency"}, {426, "UpgradeRequired"}, {428, "PreconditionRequired"}, {429, "TooManyRequests"},
        {431, "RequestHeaderFieldsTooLarge"}, {451, "UnavailableForLegalReasons"}, {500, "InternalServerError"},
        {501, "NotImplemented"}, {502, "BadGateway"}, {503, "ServiceUnavailable"}, {504, "GatewayTimeout"},
        {505, "HttpVersionNotSupported"}, {506, "VariantAlsoNegotiates"}, {507, "InsufficientStorage"},
        {508, "LoopDetected"}, {510, "NotExtended"}, {511, "NetworkAuthenticationRequired"}};
    return names.value(status, QString::number(status));
}

void ProblemReport::setWindowDumpProvider(std::function<QString(int mode)> provider) {
    QMutexLocker lock(&g_providerMutex);
    g_dumpProvider = std::move(provider);
}

void ProblemReport::setCaptureVeil(CaptureVeil veil) {
    QMutexLocker lock(&g_providerMutex);
    g_captureVeil = std::move(veil);
}
