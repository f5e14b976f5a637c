#pragma once
// Lets other machines reach the remote-control port through the system's firewall:
// an inbound allow rule for the program through netsh on Windows, an open TCP port through
// firewall-cmd, ufw or iptables (run as root through pkexec, else `sudo -n`) on Linux, and
// the firewall settings pane opened for the user on macOS. Answers true only for what was
// really done; every failure is logged and gives false.

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>

class FireWallHelper {
public:
    // True when the port (or on Windows the program) is let through, or the macOS pane opened.
    static QFuture<bool> AllowAsync(int port, const QString& ruleName);
    static QFuture<bool> AllowWindowsAsync(const QString& ruleName);
    static QFuture<bool> AllowLinuxAsync(int port);
    // Opens the system settings at the firewall section, without waiting.
    static void OpenMacOsFirewallSettings();

    // Runs the program with its arguments (elevated: through the elevation tool on Linux, the
    // administrator prompt on Windows) and waits, at most processTimeout(); true when the exit
    // code is ignored or 0. An overrun is killed and gives false.
    static QFuture<bool> RunProcessAsync(const QString& program, const QStringList& arguments, bool elevate,
                                         bool ignoreExitCode);
    // True when the command is an executable file in one of systemFolders().
    static QFuture<bool> CommandExistsAsync(const QString& name);
    // "pkexec", else "sudo", else "".
    static QFuture<QString> GetLinuxElevationToolAsync();
    // The program's own file; "" when there is none.
    static QString GetExePath();

    // The three netsh argument lists of AllowWindowsAsync, in order (delete the blocking
    // rules, delete the old rule, add the allow rule).
    static QList<QStringList> windowsNetshArguments(const QString& ruleName, const QString& exePath);
    // The address that opens the macOS system settings at the firewall section.
    static QString macOsFirewallSettingsAddress();
    // The argv that runs `programPath` as root through the elevation tool at `toolPath`:
    // pkexec takes the program and its arguments as they are; sudo gets -n, so it fails
    // instead of waiting for a password nobody can type.
    static QStringList linuxElevatedCommand(const QString& toolPath, const QString& programPath,
                                            const QStringList& arguments);

    // The folders in which tools run as root are looked up, in order: the system folders,
    // never the user's PATH (which on some systems lacks the firewall tools and can be
    // changed by anyone who can edit the user's files).
    static QStringList systemFolders();
    static void setSystemFolders(const QStringList& folders);
    static QStringList defaultSystemFolders();
    // Bound of every wait for a tool: long enough for a person to answer the password prompt.
    static std::chrono::milliseconds processTimeout();
    static void setProcessTimeout(std::chrono::milliseconds timeout);
};
