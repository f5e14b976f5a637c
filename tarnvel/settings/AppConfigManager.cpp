#include "settings/AppConfigManager.h"

#include "settings/TQJsonContext.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/Log.h"
#include "base/SaveWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

namespace {

struct Store {
    QString configFilePath;
    std::shared_ptr<Config> run;
    std::mutex bakMutex;
    std::shared_ptr<Config> bak;
};

std::mutex g_initMutex;
std::atomic<Store*> g_store{nullptr};
// Stores given up by resetForTests stay alive, so references handed out earlier stay valid.
std::vector<std::unique_ptr<Store>> g_retiredStores;

// Saves never interleave: the text is made and both files are written under this lock.
// Recursive, because a listener of the AddinState change may itself commit.
std::recursive_mutex g_saveMutex;

QString defaultConfigFilePath() { return commonFuns::DataFolder() + QStringLiteral("/tqsettings.json"); }

// The largest settings file read: far above any real one (a few KiB), low enough that a
// stray huge file is never read into memory whole.
constexpr qint64 kMaxSettingsFileBytes = 8 * 1024 * 1024;

// What the last load of the default file had to do about an unreadable one, for the
// notice the program shows once (see TakeLoadProblem).
std::mutex g_problemMutex;
std::optional<AppConfigManager::LoadProblem> g_loadProblem;

// The default settings file could not be read when the store was filled (its content is
// unknown, not damaged): this run's settings are never saved over it, as long as it is there.
std::atomic<bool> g_defaultFileUnread{false};

// A file that is there but could not be read (no permission, an input/output error): it is
// left as it is, unlike a file that was read and found damaged.
struct UnreadFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether a file, or a link, still lies at path.
bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Keeps a damaged settings file as "<name>.bad" (replacing an older one), so the next
// save of the defaults cannot destroy what the user had.
QString keepAside(const QString& path) {
    const QString aside = path + QStringLiteral(".bad");
    if (QFileInfo::exists(aside)) QFile::remove(aside);
    if (QFile::rename(path, aside)) {
        Log::Warning(QStringLiteral("The unreadable settings file was kept as ") + aside);
        return aside;
    }
    Log::Warning(QStringLiteral("The unreadable settings file could not be kept as ") + aside);
    return QString();
}

QByteArray portFileBytes(int port) { return QByteArray("\xEF\xBB\xBF") + QByteArray::number(port); }

QString portFilePath(const QString& defaultPath) {
    return QFileInfo(defaultPath).absolutePath() + QStringLiteral("/NetPort.cfg");
}

bool saveConfig(Config& config, const QString& path, const QString& defaultPath) {
    const bool toDefault = path.isEmpty();
    const QString target = toDefault ? defaultPath : path;
    std::lock_guard lock(g_saveMutex);
    QByteArray json;
    int port = 0;
    try {
        if (config.AddinState()) config.setAddinState(false);
        port = config.NetPort();
        json = TQJsonContext::Default().Serialize(config).toUtf8();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Error saving config:") + tv::exceptionFullText(ex));
        return false;
    }
    QString error;
    if (toDefault && g_defaultFileUnread.load()) {
        if (somethingAt(target)) {
            Log::Warning(QStringLiteral("The settings were not saved: the settings file could not be read at start and is left as it is: ") +
                         target);
            return false;
        }
        g_defaultFileUnread = false;  // moved away meanwhile: nothing of the user's is overwritten
    }
    if (toDefault) {
        // The port file first: a crash between the two renames then leaves a port file that
        // is newer, never older, than the settings. A failed port file does not stop the
        // settings (the next start writes it again from them).
        bool portWritten = tv::saveWholeFile(portFilePath(defaultPath), portFileBytes(port), &error);
        if (!portWritten) Log::Error(QStringLiteral("SaveConfigToFile_2:") + error);
        if (!tv::saveWholeFile(target, json, &error)) {
            Log::Error(QStringLiteral("[SaveConfigToFile_1]") + error);
            return false;
        }
        return portWritten;
    }
    if (!tv::saveWholeFile(target, json, &error)) {
        Log::Error(QStringLiteral("[SaveConfigToFile_1]") + error);
        return false;
    }
    return true;
}

// Entries of a settings file without a title can never be found by a document: they are
// dropped, each with a Warning.
void dropUntitledEntries(Config& config) {
    std::lock_guard lock(config.Timing_FilesLock);
    const auto list = config.Timing_Files();
    for (int i = list->count() - 1; i >= 0; --i) {
        if (!list->at(i)->FileTitle().isEmpty()) continue;
        Log::Warning(QStringLiteral("Setting %1 entry %2 has no title and was dropped")
                         .arg(QLatin1String(Config::storedName(Config::Key::Timing_Files)))
                         .arg(i));
        list->removeAt(i);
    }
}

std::shared_ptr<Config> loadConfig(const QString& path, const QString& defaultPath) {
    const QString file = path.isEmpty() ? defaultPath : path;
    const bool isDefault = file == defaultPath;
    try {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 && errno != ENOENT) throw UnreadFile(std::strerror(errno));
        if (!QFileInfo(file).isFile()) {
            auto config = std::make_shared<Config>();
            if (isDefault) saveConfig(*config, QString(), defaultPath);
            return config;
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) throw UnreadFile(in.errorString().toStdString());
        if (in.size() > kMaxSettingsFileBytes)
            throw std::runtime_error("the file is larger than " + std::to_string(kMaxSettingsFileBytes / (1024 * 1024)) +
                                     " MiB");
        const QByteArray bytes = in.read(kMaxSettingsFileBytes + 1);
        if (in.error() != QFileDevice::NoError) throw UnreadFile(in.errorString().toStdString());
        if (bytes.size() > kMaxSettingsFileBytes) throw std::runtime_error("the file grew while it was read");
        // a read that stopped short of the end without an error is no whole file either
        if (bytes.size() < in.size()) throw UnreadFile("the file could not be read to its end");
        in.close();
        auto config = TQJsonContext::Default().DeserializeConfig(bytes);
        if (!config) config = std::make_shared<Config>();
        dropUntitledEntries(*config);
        if (config->AddinState()) config->setAddinState(false);
        return config;
    } catch (const UnreadFile& ex) {
        Log::Error(QStringLiteral("Error loading config: ") + QString::fromUtf8(ex.what()));
        if (isDefault) {
            Log::Warning(QStringLiteral("The settings file could not be read and is left as it is; this run's settings are not saved over it: ") +
                         file);
            g_defaultFileUnread = true;
            std::lock_guard lock(g_problemMutex);
            g_loadProblem = AppConfigManager::LoadProblem{QString::fromUtf8(ex.what()), QString(), true};
        }
        return std::make_shared<Config>();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Error loading config: ") + QString::fromUtf8(ex.what()));
        if (isDefault && QFileInfo(file).isFile()) {
            const QString aside = keepAside(file);
            std::lock_guard lock(g_problemMutex);
            g_loadProblem = AppConfigManager::LoadProblem{QString::fromUtf8(ex.what()), aside};
        }
        return std::make_shared<Config>();
    }
}

// Set while this thread fills the store: a settings listener that asks for the store
// during its own initialisation gets a clear error instead of a deadlock.
thread_local bool t_initialising = false;

Store& store() {
    if (Store* s = g_store.load(std::memory_order_acquire)) return *s;
    if (t_initialising) throw std::logic_error("The settings store was used while it was being initialised.");
    std::lock_guard lock(g_initMutex);
    if (Store* s = g_store.load(std::memory_order_acquire)) return *s;
    t_initialising = true;
    struct Done {
        ~Done() { t_initialising = false; }
    } done;
    auto s = std::make_unique<Store>();
    s->configFilePath = defaultConfigFilePath();
    QDir().mkpath(QFileInfo(s->configFilePath).absolutePath());
    s->run = loadConfig(QString(), s->configFilePath);
    // A crash between the two renames of an older version, or a port file that could not
    // be written, leaves it behind the settings: it is rewritten from them.
    {
        const QString portFile = portFilePath(s->configFilePath);
        QFile in(portFile);
        const QByteArray want = portFileBytes(s->run->NetPort());
        const bool same = in.open(QIODevice::ReadOnly) && in.read(want.size() + 1) == want;
        in.close();
        if (!same && QFileInfo::exists(s->configFilePath) && !g_defaultFileUnread.load()) {
            QString error;
            if (!tv::saveWholeFile(portFile, want, &error)) Log::Error(QStringLiteral("SaveConfigToFile_2:") + error);
        }
    }
    try {
        s->bak = AppConfigManager::DeepClone(*s->run);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Error loading config: ") + QString::fromUtf8(ex.what()));
        s->bak = std::make_shared<Config>();
    }
    Store* ready = s.release();
    g_store.store(ready, std::memory_order_release);
    return *ready;
}

}  // namespace

QString AppConfigManager::ConfigFilePath() { return store().configFilePath; }

Config& AppConfigManager::RunConfig() { return *store().run; }

Config& AppConfigManager::BakConfig() { return *BakConfigPtr(); }

std::shared_ptr<Config> AppConfigManager::BakConfigPtr() {
    Store& s = store();
    std::lock_guard lock(s.bakMutex);
    return s.bak;
}

void AppConfigManager::setBakConfig(std::shared_ptr<Config> config) {
    if (!config) return;
    Store& s = store();
    std::lock_guard lock(s.bakMutex);
    s.bak = std::move(config);
}

std::shared_ptr<Config> AppConfigManager::LoadConfigFromFile(const QString& path) {
    return loadConfig(path, ConfigFilePath());
}

bool AppConfigManager::SaveConfigToFile(Config& config, const QString& path) {
    return saveConfig(config, path, ConfigFilePath());
}

bool AppConfigManager::CommitConfig() { return SaveConfigToFile(RunConfig()); }

std::shared_ptr<Config> AppConfigManager::DeepClone(const Config& config) {
    const QString json = TQJsonContext::Default().Serialize(config);
    auto copy = TQJsonContext::Default().DeserializeConfig(json.toUtf8());
    return copy ? copy : std::make_shared<Config>();
}

bool AppConfigManager::OnlineCfg(const Config& config) {
    config.CopyTo(&RunConfig());
    config.CopyTo(BakConfigPtr().get());
    return CommitConfig();
}

bool AppConfigManager::AdoptImported(const Config& config) {
    config.CopyTo(&RunConfig());
    dropUntitledEntries(RunConfig());
    return CommitConfig();
}

void AppConfigManager::RestoreRunConfigFromBak() {
    const auto bak = BakConfigPtr();
    if (!bak) return;
    bak->CopyTo(&RunConfig());
    CommitConfig();
}

std::optional<AppConfigManager::LoadProblem> AppConfigManager::TakeLoadProblem() {
    std::lock_guard lock(g_problemMutex);
    auto problem = std::move(g_loadProblem);
    g_loadProblem.reset();
    return problem;
}

void AppConfigManager::resetForTests() {
    std::lock_guard lock(g_initMutex);
    if (Store* s = g_store.exchange(nullptr)) g_retiredStores.emplace_back(s);
    g_defaultFileUnread = false;
}
