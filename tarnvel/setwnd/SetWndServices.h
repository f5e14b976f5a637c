#pragma once
// Everything the settings window's handlers reach outside the window itself: the pickers,
// dialogs and message boxes they wait for, the launcher of documents, the frames to the
// remote clients, the timing engine and the program's services (hot-key hook, window
// detection, permission prompt). Each entry has the program's own behaviour by default;
// tests replace single entries with recorders so the handlers run offscreen.
// UI thread only, except where an entry says otherwise.

#include "controls/MessageBox.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace tv {

struct SetWndServices {
    // --- dialogs: each returns when its window has closed ---
    // The document picker of `parent`'s top level: several files; the local paths of the
    // chosen files in the picker's order (empty when nothing was chosen).
    std::function<QStringList(QWidget* parent, const QString& title, const QStringList& nameFilters)> pickFiles;
    // The program's message box as a modal dialog of `owner` (none: of the active window).
    std::function<MessageBoxResult(QWidget* owner, const QString& text, MessageBoxButtonSet buttons)> messageBox;
    // The per-document timing dialog: with an owner shown topmost and modal over it (its
    // result is none after Cancel and after the frame's close button); without one shown on
    // its own (the result is "" after Cancel and none after the close button).
    std::function<std::optional<QString>(QWidget* owner, const QString& names, int seconds, bool countDown,
                                         bool perSlide)>
        timingDialog;

    // The folder the pickers of files and folders start in (pickerStartFolder by default).
    std::function<QString()> documentsFolder;
    // Pickers of one file to write, one file to read, one folder: the chosen local path,
    // empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& suggestedName, const QString& startFolder)>
        pickSaveFile;
    std::function<QString(QWidget* parent, const QString& title, const QString& typeName, const QString& pattern,
                          const QString& startFolder)>
        pickOpenFile;
    std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)> pickFolder;
    // An OK-only message box posted to the UI thread; nobody waits for it (any thread).
    std::function<void(const QString& text)> notify;

    // --- launcher: true when the program or application was started ---
    std::function<bool(const QString& path)> openWithDefaultApp;
    // Starts a program that outlives us: its own session, its standard streams on the null
    // device, our working folder and environment.
    std::function<bool(const QString& program, const QStringList& args)> startProgram;
    // Hands a web address to the system's browser; false when that failed.
    std::function<bool(const QUrl& url)> openUrl;
    // Opens a document with its default program. waitForExit is set when that yields a
    // process of ours to wait for (up to the milliseconds given; true when it ended); the
    // desktop's opener yields none.
    struct Opened {
        bool ok = false;
        std::function<bool(int ms)> waitForExit;
    };
    std::function<Opened(const QString& path)> openDocument;
    // Ends the process at once with the exit code (no quit sequence); the application puts
    // its own ender here, which flushes the logs first.
    std::function<void(int exitCode)> endProcess;

    // --- remote clients (any thread): one text frame to every connected client, not waited for ---
    std::function<void(const QString& frame)> sendFrame;

    // --- the timing engine; each does nothing (or answers false) without an engine ---
    std::function<bool()> hasEngine;
    std::function<bool()> engineIsTiming;
    std::function<void(const QString& caller)> showDefault;     // the clock's idle look, redrawn
    std::function<void()> endShow;                              // manual start/stop, not waited for
    std::function<void(int mode)> setCtrlMode;                  // 1 semi-manual, 2 fully manual
    std::function<void(bool on)> slideNumberMonitor;            // macOS only: start or stop it

    // --- the program's services; empty until the application fills them (then skipped) ---
    std::function<void()> startHook;
    std::function<void()> stopHook;
    std::function<void()> restartDetection;
    std::function<void()> showAccessibilityPrompt;
};

// The services the settings window uses (created with the defaults on first use).
SetWndServices& setWndServices();

// Where the settings window's pickers start: the user's documents folder when it exists,
// else the home folder. (Qt's picker given a folder that does not exist opens its parent
// with the folder's name typed in as the file's name.)
QString pickerStartFolder();

// Runs work on a pool thread while owner's window shows it is busy (disabled, with the busy
// cursor); the UI thread's events keep running meanwhile, as under a modal dialog. Returns
// when work has ended and rethrows what it threw. UI thread.
void runWhileBusy(QWidget* owner, const std::function<void()>& work);

}  // namespace tv
