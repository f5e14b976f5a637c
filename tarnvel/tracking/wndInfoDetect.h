#pragma once
// The window detector: a background thread asks the window-information library for the
// effective window list every 200 ms, compares it with the list of the previous pass
// and hands the differences to the timing engine as document messages. It also keeps
// the engine's idea of the presentation program's path current, writes window dumps
// while issue tracking runs and formats window lists as text.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "settings/JsonTypes.h"
#include "tracking/WndInfoProvider.h"

class wndInfoDetect {
public:
    // Where the detector's results go; every member left empty takes the program's own
    // (the timing engine, its program path, the program's message box).
    struct Hooks {
        std::function<void(const QString& message, const QString& docName, qint64 wndId)> doMission;
        std::function<QString()> appPath;
        std::function<void(const QString& appPath, const QString& bundleId)> setAppPath;
        std::function<void()> showAccessDenied;
        // Told when a loop has ended and left its list for the next one (may be empty).
        std::function<void()> loopEnded;
    };

    // Shows the program's message box on the UI thread and calls closed once it has
    // closed. Registered by the application object; without it no box is shown.
    using MessageBoxShower = std::function<void(const QString& text, int buttons,
                                                std::optional<std::chrono::milliseconds> timeout, std::function<void()> closed)>;
    static void setMessageBoxShower(MessageBoxShower shower);
    // Shows a box through the registered shower (posted to the UI thread); false when
    // none is registered.
    static bool showMessageBox(const QString& text, int buttons, std::optional<std::chrono::milliseconds> timeout,
                               std::function<void()> closed = {});

    // The provider comes from WndInfoProviderFactory::Create.
    wndInfoDetect();
    explicit wndInfoDetect(std::shared_ptr<IWndInfoProvider> provider, Hooks hooks = {});
    ~wndInfoDetect();
    wndInfoDetect(const wndInfoDetect&) = delete;
    wndInfoDetect& operator=(const wndInfoDetect&) = delete;

    // Starts a detection thread with a new cancellation source. Its first pass compares with
    // the list the previous loops of this detector last reported (none at the first start),
    // also one forgotten inside a slow look, so a restart reports only what changed meanwhile.
    void StartDetecting();
    // Cancels the running loop and waits at most 500 ms for its thread (not on that
    // thread itself); the next run reports "Mess_NoDocOpenWhenStart" again. Returns true.
    bool StopDetecting();
    // The guarded query: false without a provider, once detection is disabled, when
    // the query fails (which disables detection for the rest of the process), and when
    // the look did not finish (the list then keeps what it held).
    bool GetWndsInfo(int mode, QList<WndInfo>& list);
    // Index of the first full-screen record, or -1 (also for no list).
    static int getFSScreen(const QList<WndInfo>* list);
    // Logs one message and hands it to the timing engine.
    void doMission(const QString& message, const QString& title, const QString& docName, qint64 wndId);
    // Writes a raw and an effective window dump under "wndLogs" while issue tracking runs.
    void LogWindowInformation(const QString& reason);
    // A fresh window list of that mode, as text.
    QString getWndsDebugInfo(int mode);
    // The window-list text of a list (empty for an empty list).
    static QString getWndsDebugInfo(const QList<WndInfo>& list);
    static void PrintWindowHierarchy(const WndInfo& record, const QHash<qint64, QList<const WndInfo*>>& childrenByParent,
                                     QString& builder, int depth, QSet<qint64>& printed);

    // False after a failed query.
    bool isEnabled() const;
    // True while a detection thread is registered.
    bool isDetecting() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
