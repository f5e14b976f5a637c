#include "timing/music/AudioNative.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace tv {
namespace music {
void setLibraryFolder(const QString& folder);
void setNativeApiTable(const AudioApi* api);
}  // namespace music

namespace {

std::mutex g_loadMutex;
QString g_folder;                           // guarded by g_loadMutex; empty: the program's folder
AudioApi g_loaded{};                        // filled once the library is bound
std::atomic<const AudioApi*> g_api{nullptr};  // the table in use: test table or g_loaded

const char* const kLibraryFile = "libminiaudio.so";

template <typename F>
void bind(void* lib, const char* name, F& slot) {
    void* sym = dlsym(lib, name);
    if (!sym) {
        throw AudioLibraryNotFound(QStringLiteral("Unable to find an entry point named '%1' in shared library 'miniaudio'.")
                                       .arg(QString::fromLatin1(name))
                                       .toStdString());
    }
    slot = reinterpret_cast<F>(sym);
}

}  // namespace

const AudioApi& audioApi() {
    if (const AudioApi* api = g_api.load(std::memory_order_acquire)) return *api;
    std::lock_guard lock(g_loadMutex);
    if (const AudioApi* api = g_api.load(std::memory_order_acquire)) return *api;

    QString folder = g_folder;
    if (folder.isEmpty() && QCoreApplication::instance()) folder = QCoreApplication::applicationDirPath();
    const QString path = QDir(folder).filePath(QString::fromLatin1(kLibraryFile));
    // The handle is kept for the rest of the process: the player lives that long.
    void* lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* err = dlerror();
        throw AudioLibraryNotFound(QStringLiteral("Unable to load shared library 'miniaudio' or one of its dependencies: %1")
                                       .arg(QString::fromLocal8Bit(err ? err : "unknown error"))
                                       .toStdString());
    }
    AudioApi api{};
    try {
        bind(lib, "AudioPlayer_Create", api.Create);
        bind(lib, "AudioPlayer_Destroy", api.Destroy);
        bind(lib, "AudioPlayer_Initialize", api.Initialize);
        bind(lib, "AudioPlayer_LoadSound", api.LoadSound);
        bind(lib, "AudioPlayer_Play", api.Play);
        bind(lib, "AudioPlayer_Stop", api.Stop);
        bind(lib, "AudioPlayer_IsPlaying", api.IsPlaying);
        bind(lib, "AudioPlayer_SetVolume", api.SetVolume);
        bind(lib, "AudioPlayer_SetLooping", api.SetLooping);
    } catch (...) {
        dlclose(lib);
        throw;
    }
    g_loaded = api;
    g_api.store(&g_loaded, std::memory_order_release);
    return g_loaded;
}

void music::setLibraryFolder(const QString& folder) {
    std::lock_guard lock(g_loadMutex);
    g_folder = folder;
}

void music::setNativeApiTable(const AudioApi* api) {
    std::lock_guard lock(g_loadMutex);
    // A test table is used as it is; without one the library is bound again on next use.
    g_api.store(api, std::memory_order_release);
}

}  // namespace tv
