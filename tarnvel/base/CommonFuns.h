#pragma once
// Shared helper functions used across the program.

#include <QList>
#include <QRect>
#include <QString>
#include <exception>
#include <optional>

class QScreen;
class QWindow;

class commonFuns {
public:
    // The per-user base folder for the program's data ($XDG_CONFIG_HOME when absolute, else
    // ~/.config, else the program's own folder), created if missing.
    static QString GetRealRoamingPath();
    // The program's data folder: GetRealRoamingPath() + "/Tarnvel".
    static QString DataFolder();
    // The product version text (the build's version without a "+" build suffix).
    static QString getPVer();
    // "https://" + the web-service base for the user's region (ends with "/") + path.
    static QString getWebUrl(const QString& path);
    // True when the region is CN and the interface culture zh-CN or zh-Hans(-...).
    // Writes the region and cultures to the console.
    static bool IsMainlandChina();

    // One screen as the UI thread last saw it.
    struct ScreenGeometry {
        QScreen* screen = nullptr;
        QRect geometry;            // logical units
        QRect availableGeometry;   // logical units
        double devicePixelRatio = 1.0;
    };
    // The main window's screens, from any thread and without waiting: other threads read
    // the list the UI thread keeps (updated when a screen comes, goes or changes, and when
    // the main window is set or destroyed). None before the main window was shown.
    static std::optional<QList<QScreen*>> GetScreensSafe();
    // The same list with each screen's geometry, from any thread without waiting.
    static std::optional<QList<ScreenGeometry>> GetScreenGeometriesSafe();
    // The same, on the UI thread only.
    static std::optional<QList<QScreen*>> GetScreensSafeInternal();
    // A screen's rectangle in X11 pixels, the unit of the clock windows and of the places
    // stored in the settings. Under display scaling the toolkit keeps a screen's top-left
    // corner in X11 pixels but gives its size in scaled units, so only the size is scaled back.
    static QRect ScreenPixels(const QScreen* screen);
    // Registers the program's main window once it has been shown (the App does this).
    static void SetMainWindow(QWindow* window);

    // A built-in sound (:/Assets/Sounds/<name>) as a real file in a per-user folder
    // under the temporary folder (see SoundFolder()); copied once and reused.
    // Only the names of built-in sounds are accepted; any failure gives "".
    static QString GetPhysicalPathFromResource(const QString& name);
    // The per-user folder that holds the sound copies (mode 0700).
    static QString SoundFolder();

    // True for the toolkit's refused window drag: a std::logic_error whose message
    // contains "BeginMoveDrag" (any letter case), also when nested in another failure.
    static bool IsBeginMoveDragFailure(const std::exception& failure);
    static bool IsBeginMoveDragFailure(const std::exception_ptr& failure);

    // The window to own a dialog: the active visible top-level window, else the main
    // window when visible, else the last visible one; none without an application.
    static QWindow* GetActiveMainWindow();
};

namespace tv {
// The version part of an informational version text ("7.0.1+abc" -> "7.0.1").
QString versionFromInformational(const QString& informational);
// The region test of commonFuns::IsMainlandChina on given values.
bool isMainlandChina(const QString& region, const QString& culture);
}  // namespace tv
