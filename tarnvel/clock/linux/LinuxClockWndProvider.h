#pragma once
// The clock back end on Linux: the two clock windows live in Paneprobe.so (loaded from
// the program's folder at the first call); every operation is forwarded to it, on the
// thread it arrives on. Presses reported by the library open or hide the clock menu.

#include "clock/IClockWndProvider.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

struct PaneprobeImage;

// The functions of Paneprobe the provider calls.
struct PaneprobeApi {
    using ClickCallback = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    void (*ShowTopWnd)(int, int, int, int, int, double, double) = nullptr;
    void (*SetMouseClickCallback)(int, ClickCallback) = nullptr;
    void (*UpdateImage)(int, const PaneprobeImage*) = nullptr;
    void (*closeWnd)(int) = nullptr;
    void (*SetWndOpacity)(int, double) = nullptr;
    void (*Show)(int) = nullptr;
    void (*Hide)(int) = nullptr;
    void (*getClockRect)(int, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) = nullptr;

    // Loads "Paneprobe.so" from folder (the program's folder when empty);
    // throws std::runtime_error when it cannot be loaded or lacks a function.
    static std::shared_ptr<const PaneprobeApi> load(const QString& folder = QString());
};

class LinuxClockWndProvider final : public IClockWndProvider {
public:
    // The library is loaded from libraryFolder (the program's folder when empty) at the first call.
    explicit LinuxClockWndProvider(QString libraryFolder = QString());
    // A ready function table (tests).
    explicit LinuxClockWndProvider(std::shared_ptr<const PaneprobeApi> api);

    void showClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity) override;
    void showClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity) override;
    void SetImage(const QImage& bitmap) override;
    void closeClockWnd() override;
    void closeClockWndEx() override;
    std::shared_ptr<WindowRect> getClockRect() override;
    std::shared_ptr<WindowRect> getClockRectEx() override;
    void EnterOrQuitFS(bool enter) override;
    void setWndOpacity(double opacity) override;
    void ShowWndNow(double opacity, const QString& callerName, const QString& memberName) override;

    // A press reported by the library (any thread): button 3 opens the clock menu at the
    // window's lower-left corner, button 1 hides it. The work is posted to the UI thread.
    static void OnMouseClick(std::int32_t button, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height);

private:
    const PaneprobeApi& api();
    void show(int index, int x, int y, int width, int height, double bgOpacity, double fgOpacity);
    std::shared_ptr<WindowRect> rect(int index);

    QString m_folder;
    std::mutex m_loadMutex;
    std::shared_ptr<const PaneprobeApi> m_api;  // kept once loaded
    std::mutex m_lock;  // serialises image hand-overs
};
