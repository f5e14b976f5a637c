#pragma once
// The test's side of the program's entry with a test hand on standard input
// (tests/x11/app/shell_driver.cpp): starts it with its data folder under a config home,
// sends it commands and reads its replies. Its time limits bound work (the program starting,
// answering, ending) and grow with the suite's time scale: pass them as on a quiet machine.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include "TimeScale.h"

class DriverProcess {
public:
    static constexpr int kStartMs = 15000;  // upper bound for a start under a loaded machine (before scaling)

    DriverProcess(const QString& exe, const QString& configHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(exe, {});
    }
    ~DriverProcess() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(tvtest::scaled(5000));
        }
    }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // Waits for a stdout line starting with prefix; returns the line ("" on time-out or exit).
    QString waitLine(const QString& prefix, int ms = kStartMs) {
        const int limit = tvtest::scaled(ms);
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                if (line.startsWith(prefix)) return line;
            }
            if (m_proc.state() == QProcess::NotRunning || t.elapsed() > limit) return QString();
            m_proc.waitForReadyRead(100);
        }
    }
    void send(const char* cmd) { send(QString::fromUtf8(cmd)); }
    void send(const QString& cmd) {
        m_proc.write(cmd.toUtf8());
        m_proc.write("\n");
        m_proc.waitForBytesWritten(tvtest::scaled(1000));
    }
    // Sends cmd and returns what follows prefix in its reply ("" when none came in time).
    QString ask(const QString& cmd, const QString& prefix, int ms = kStartMs) {
        send(cmd);
        const QString line = waitLine(prefix, ms);
        return line.isEmpty() ? QString() : line.mid(prefix.size()).trimmed();
    }
    bool finished(int ms = kStartMs) { return m_proc.waitForFinished(tvtest::scaled(ms)); }
    int exitCode() const { return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1; }
    bool running() const { return m_proc.state() == QProcess::Running; }
    QProcess& proc() { return m_proc; }

private:
    QProcess m_proc;
};
