#pragma once
// One place where the program's windows are found by name. The clock menu, the tray and the
// remote commands open windows they do not link against (the about window, the remote-control
// dialog, the per-document timing dialog, ...): each window's area registers an opener at
// start-up (tarnvel/app/WindowRegistrations.cpp), and callers open it by its name.
// UI thread only.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace tv::windows {

// Receives the window's result when it closes (e.g. the per-document timing dialog's text);
// windows without a result never call it.
using ResultHandler = std::function<void(const QVariant& result)>;
using WindowOpener = std::function<void(const QVariantList& args, ResultHandler done)>;

// Registers (or replaces) the opener of the window called `name`.
void registerWindow(const QString& name, WindowOpener opener);
// Forgets every opener (tests).
void clearWindows();
bool isRegistered(const QString& name);
// Opens the window called `name`. Without a registered opener it logs at Information that the
// window is not available and returns false; `done` is then never called.
bool openWindow(const QString& name, const QVariantList& args = {}, ResultHandler done = {});

}  // namespace tv::windows
