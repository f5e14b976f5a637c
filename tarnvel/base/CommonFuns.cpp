/*
 * Answers questions about the desktop session: data folder, version, web address by region,
 * screens, dialog owner, and a built-in sound as a real file. For screens, SetMainWindow stores
 * the window and connects Qt's screen signals; these make the UI thread replace a shared list
 * under its lock. Other threads copy that list, while the UI thread asks Qt directly. Without a
 * live main window the screen calls return no value, so SetMainWindow has to run first. Sound
 * extraction is serialised by a lock of its own.
 */
#include "CommonFuns.h"

#include "Log.h"
#include "Ui.h"
#include "SaveWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TARNVEL_INFORMATIONAL_VERSION
#define TARNVEL_INFORMATIONAL_VERSION ""
#endif
#ifndef TARNVEL_WEB_BASE_CN
#define TARNVEL_WEB_BASE_CN "cn.tarnvel.example.com/"
#endif
#ifndef TARNVEL_WEB_BASE_GLOBAL
#define TARNVEL_WEB_BASE_GLOBAL "www.tarnvel.example.com/"
#endif

namespace {

// The QPointer turns null when the window is destroyed, so users of this reference test it instead
// of holding a dangling pointer.
QPointer<QWindow>& mainWindow() {
    static QPointer<QWindow> w;
    return w;
}

std::mutex g_soundLock;

// The screen list as the UI thread last saw it: other threads read it under the lock and
// never wait for the UI thread (which may itself be waiting for pool work).
std::mutex g_screensLock;
// Empty means there was no application, main window or screen at the last refresh; a stored list
// has at least one entry.
std::optional<QList<commonFuns::ScreenGeometry>> g_screens;

std::optional<QList<commonFuns::ScreenGeometry>> readScreens(const QScreen* leaving = nullptr) {
    auto screens = commonFuns::GetScreensSafeInternal();
    if (!screens) return std::nullopt;
    QList<commonFuns::ScreenGeometry> list;
    for (QScreen* s : *screens) {
        // Qt may still list a screen while its removal is being signalled; skipping it keeps its
        // pointer out of the shared list.
        if (s == leaving) continue;
        list.append({s, s->geometry(), s->availableGeometry(), s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0});
    }
    if (list.isEmpty()) return std::nullopt;
    return list;
}

// UI thread: takes a fresh copy of the list (without a screen that is being removed).
void refreshScreens(const QScreen* leaving = nullptr) {
    // Read before the lock is taken, so other threads are held up just for the move, not for the
    // calls into Qt.
    auto list = readScreens(leaving);
    std::lock_guard lock(g_screensLock);
    g_screens = std::move(list);
}

void watchScreen(QScreen* screen) {
    auto* app = QCoreApplication::instance();
    for (auto signal : {&QScreen::geometryChanged, &QScreen::availableGeometryChanged})
        QObject::connect(screen, signal, app, [] { refreshScreens(); });
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, app, [] { refreshScreens(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, app, [] { refreshScreens(); });
}

// UI thread: follows the screens of this application object (once per application object).
void watchScreens() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    static QPointer<QGuiApplication> watched;
    // A second main window under the same application must not connect the signals twice. The
    // QPointer clears with the application, so a later application object is watched afresh.
    if (watched == app) return;
    watched = app;
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* s) {
        watchScreen(s);
        refreshScreens();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [](QScreen* s) { refreshScreens(s); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { refreshScreens(); });
}

void console(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

namespace tv {

QString versionFromInformational(const QString& informational) {
    // The first plus sign cuts: "1.2+a+b" gives "1.2", and a text without one comes back whole.
    const qsizetype plus = informational.indexOf(QLatin1Char('+'));
    return plus < 0 ? informational : informational.left(plus);
}

// Both parts must match: region CN with "zh-Hans-CN" passes, while CN with "en-US" or "zh-Hant-CN"
// fails, as does region SG with "zh-CN".
bool isMainlandChina(const QString& region, const QString& culture) {
    return region == QLatin1String("CN") &&
           (culture == QLatin1String("zh-CN") || culture == QLatin1String("zh-Hans") ||
            culture.startsWith(QLatin1String("zh-Hans-")));
}

}  // namespace tv

QString commonFuns::GetRealRoamingPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules: a relative path is invalid and ignored (it would follow the working folder).
    if (!base.isEmpty() && !QDir::isAbsolutePath(base)) base.clear();
    if (base.isEmpty() && !QDir::homePath().isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    if (base.isEmpty()) base = QCoreApplication::applicationDirPath();
    std::error_code ec;
    const std::filesystem::path p(base.toStdString());
    if (!std::filesystem::is_directory(p, ec)) {
        std::filesystem::create_directories(p, ec);
        // A failed creation is logged and the path is still returned, so callers have to handle
        // failures of their own file access.
        if (ec)
            Log::Error(QStringLiteral("[GetRealRoamingPath] 无法创建目录: ") + base + QStringLiteral(", ") +
                       QString::fromStdString(ec.message()));
    }
    return base;
}

QRect commonFuns::ScreenPixels(const QScreen* screen) {
    if (!screen) return QRect();
    const QRect g = screen->geometry();
    const double dpr = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    // A screen at (1920, 0) of 1280x720 scaled units with ratio 1.5 becomes 1920x1080 at the same
    // corner. Rounding matters for fractional products: 1707 * 1.5 = 2560.5 becomes 2561.
    return QRect(g.topLeft(), QSize(static_cast<int>(std::lround(g.width() * dpr)),
                                    static_cast<int>(std::lround(g.height() * dpr))));
}

QString commonFuns::DataFolder() { return GetRealRoamingPath() + QStringLiteral("/Tarnvel"); }

QString commonFuns::getPVer() {
    return tv::versionFromInformational(QStringLiteral(TARNVEL_INFORMATIONAL_VERSION));
}

QString commonFuns::getWebUrl(const QString& path) {
    // The region is determined anew for each address, which also prints the console lines of
    // IsMainlandChina(). The base ends with a slash, so path is given without a leading one.
    const QString base = IsMainlandChina() ? QStringLiteral(TARNVEL_WEB_BASE_CN) : QStringLiteral(TARNVEL_WEB_BASE_GLOBAL);
    return QStringLiteral("https://") + base + path;
}

bool commonFuns::IsMainlandChina() {
    try {
        const QLocale sys = QLocale::system();
        const QString region = QLocale::territoryToCode(sys.territory());
        const QStringList ui = sys.uiLanguages();
        // The first interface language decides; the system locale's own name stands in when the
        // list is empty.
        const QString culture = ui.isEmpty() ? sys.bcp47Name() : ui.first();
        // Printed for diagnosis and not part of the decision; "zh_CN" is shown as "zh-CN" to match
        // the culture's form.
        const QString current = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        console(QStringLiteral("Region: ") + region + QStringLiteral(" "));
        console(QStringLiteral("Culture: ") + culture + QStringLiteral("\n"));
        console(QStringLiteral("CurrentCulture: ") + current + QStringLiteral("\n"));
        return tv::isMainlandChina(region, culture);
    } catch (...) {
        // A failure counts as outside mainland China, so getWebUrl falls back to the global
        // address.
        return false;
    }
}

std::optional<QList<QScreen*>> commonFuns::GetScreensSafeInternal() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    // No value is returned without a main window, even when Qt already knows the screens. The
    // window pointer and Qt's list are read here without a lock, hence the UI thread rule.
    if (!mainWindow()) return std::nullopt;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    return screens;
}

std::optional<QList<QScreen*>> commonFuns::GetScreensSafe() {
    try {
        // The UI thread gets Qt's current list; the other threads get the last stored one, which
        // can lag until the UI thread has handled a pending screen signal.
        if (ui::isUiThread()) return GetScreensSafeInternal();
        std::lock_guard lock(g_screensLock);
        if (!g_screens) return std::nullopt;
        QList<QScreen*> list;
        for (const ScreenGeometry& g : *g_screens) list.append(g.screen);
        return list;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("GetScreensSafe error: ") + QString::fromUtf8(ex.what()));
    } catch (...) {
        Log::Error(QStringLiteral("GetScreensSafe error: unknown failure"));
    }
    return std::nullopt;
}

std::optional<QList<commonFuns::ScreenGeometry>> commonFuns::GetScreenGeometriesSafe() {
    if (ui::isUiThread()) return readScreens();
    std::lock_guard lock(g_screensLock);
    return g_screens;
}

void commonFuns::SetMainWindow(QWindow* window) {
    mainWindow() = window;
    // Holds a QPointer because a posted update may run after the window is gone; the refresh then
    // stores an empty value. Qt clears QPointers before it raises destroyed, so the refresh
    // connected below finds no main window either.
    auto update = [window = QPointer<QWindow>(window)] {
        watchScreens();
        refreshScreens();
        // A destroyed main window leaves no screens to read.
        if (window)
            QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), [] { refreshScreens(); });
    };
    if (ui::isUiThread())
        update();
    else
        ui::post(update);
}

QString commonFuns::SoundFolder() {
    return QDir::tempPath() + QStringLiteral("/Tarnvel_Sounds_") + QString::number(::geteuid());
}

QString commonFuns::GetPhysicalPathFromResource(const QString& name) {
    // Held across the check and the copy, so two threads asking for the same sound do not both
    // extract it.
    std::lock_guard lock(g_soundLock);
    try {
        // Only the built-in sounds by their plain names: a stored value never becomes a path.
        const QStringList builtIn = QDir(QStringLiteral(":/Assets/Sounds")).entryList(QDir::Files);
        // The name has to match an entry of the resource folder exactly, so "../x.wav" or a name
        // in different letter case is refused.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !builtIn.contains(name))
            throw std::runtime_error("no built-in sound is named \"" + name.toStdString() + "\"");

        // A folder only this user can write: created 0700, or an existing one that is a real
        // directory owned by this user (its mode is tightened to 0700).
        const QString folder = SoundFolder();
        const QByteArray f = QFile::encodeName(folder);
        // EEXIST is accepted here because the checks below judge whatever already stands at the
        // path.
        if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error(folder.toStdString() + ": " + std::strerror(errno));
        struct stat st {};
        // lstat looks at a symbolic link itself instead of its target, so a link to a directory
        // fails the S_ISDIR test.
        if (::lstat(f.constData(), &st) != 0) throw std::runtime_error(folder.toStdString() + ": " + std::strerror(errno));
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            throw std::runtime_error(folder.toStdString() + " is not a folder of this user");
        // 077 masks the group and other bits: 0755 leaves 055 and triggers the chmod, while 0700
        // leaves 0 and skips it.
        if ((st.st_mode & 077) != 0 && ::chmod(f.constData(), 0700) != 0)
            throw std::runtime_error(folder.toStdString() + ": " + std::strerror(errno));

        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo existing(path);
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // catch that case too.
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isSymLink() || !existing.isFile())
                throw std::runtime_error(path.toStdString() + " is not a regular file");
            return path;  // copied before; used unchanged
        }

        QFile asset(QStringLiteral(":/Assets/Sounds/") + name);
        if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error(asset.errorString().toStdString());
        // Written to a temporary file beside it and renamed, so a reader never sees half a file.
        QString error;
        if (!tv::saveWholeFile(path, asset.readAll(), &error, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error(error.toStdString());
        return path;
    } catch (const std::exception& ex) {
        // Each failure thrown above ends here as a console line, and the caller sees just the
        // empty string.
        console(QStringLiteral("提取资源失败: ") + QString::fromUtf8(ex.what()) + QStringLiteral("\n"));
    }
    return QString();
}

bool commonFuns::IsBeginMoveDragFailure(const std::exception& failure) {
    // The type test also accepts classes derived from std::logic_error, such as
    // std::invalid_argument; a std::runtime_error with the same message does not count.
    if (dynamic_cast<const std::logic_error*>(&failure) &&
        QString::fromUtf8(failure.what()).contains(QLatin1String("BeginMoveDrag"), Qt::CaseInsensitive))
        return true;
    try {
        // Does nothing when the failure carries no nested one, and false is returned; otherwise
        // the inner failure is tested the same way, level by level.
        std::rethrow_if_nested(failure);
    } catch (const std::exception& inner) {
        return IsBeginMoveDragFailure(inner);
    } catch (...) {
    }
    return false;
}

bool commonFuns::IsBeginMoveDragFailure(const std::exception_ptr& failure) {
    // std::rethrow_exception requires a non-null pointer, so an empty one is answered first.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        return IsBeginMoveDragFailure(ex);
    } catch (...) {
    }
    return false;
}

QWindow* commonFuns::GetActiveMainWindow() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows)
        if (w->isActive() && w->isVisible()) return w;
    if (QWindow* main = mainWindow(); main && main->isVisible()) return main;
    // Walks the list backwards, so the last visible window in Qt's order is chosen.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}
