#include "settings/AppConfigManager.h"

#include "settings/TQJsonContext.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <memory>
#include <mutex>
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

// Writes the whole file through a temp file in the same folder that is renamed over the
// old one, so a reader never sees a half-written file and a failed write keeps the old.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Keeps an unreadable settings file as "<name>.bad" (replacing an older one), so the next
// save of the defaults cannot destroy what the user had.
void keepAside(const QString& path) {
    const QString aside = path + QStringLiteral(".bad");
    if (QFileInfo::exists(aside)) QFile::remove(aside);
    if (QFile::rename(path, aside))
        Log::Warning(QStringLiteral("The unreadable settings file was kept as ") + aside);
    else
        Log::Warning(QStringLiteral("The unreadable settings file could not be kept as ") + aside);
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
    if (!writeWholeFile(target, json, &error)) {
        Log::Error(QStringLiteral("[SaveConfigToFile_1]") + error);
        return false;
    }
    if (!toDefault) return true;
    const QString portFile = QFileInfo(defaultPath).absolutePath() + QStringLiteral("/NetPort.cfg");
    if (!writeWholeFile(portFile, QByteArray("\xEF\xBB\xBF") + QByteArray::number(port), &error)) {
        Log::Error(QStringLiteral("SaveConfigToFile_2:") + error);
        return false;
    }
    return true;
}

std::shared_ptr<Config> loadConfig(const QString& path, const QString& defaultPath) {
    const QString file = path.isEmpty() ? defaultPath : path;
    const bool isDefault = file == defaultPath;
    try {
        if (!QFileInfo(file).isFile()) {
            auto config = std::make_shared<Config>();
            if (isDefault) saveConfig(*config, QString(), defaultPath);
            return config;
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
        const QByteArray bytes = in.readAll();
        in.close();
        auto config = TQJsonContext::Default().DeserializeConfig(bytes);
        if (!config) config = std::make_shared<Config>();
        if (config->AddinState()) config->setAddinState(false);
        return config;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Error loading config: ") + QString::fromUtf8(ex.what()));
        if (isDefault && QFileInfo(file).isFile()) keepAside(file);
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

void AppConfigManager::RestoreRunConfigFromBak() {
    const auto bak = BakConfigPtr();
    if (!bak) return;
    bak->CopyTo(&RunConfig());
    CommitConfig();
}

void AppConfigManager::resetForTests() {
    std::lock_guard lock(g_initMutex);
    if (Store* s = g_store.exchange(nullptr)) g_retiredStores.emplace_back(s);
}
