#pragma once
// Captures what the process writes to standard output and standard error (log
// lines go to the console) while an object of this class lives.

#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class CapturedOutput {
public:
    CapturedOutput() {
        m_file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        m_oldOut = dup(1);
        m_oldErr = dup(2);
        dup2(m_file.handle(), 1);
        dup2(m_file.handle(), 2);
    }
    ~CapturedOutput() { restore(); }

    // Everything written so far (stops nothing).
    QString text() {
        std::fflush(stdout);
        std::fflush(stderr);
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    int count(const QString& needle) { return text().count(needle); }

    void restore() {
        if (m_oldOut < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_oldOut, 1);
        dup2(m_oldErr, 2);
        close(m_oldOut);
        close(m_oldErr);
        m_oldOut = m_oldErr = -1;
    }

private:
    QTemporaryFile m_file;
    int m_oldOut = -1;
    int m_oldErr = -1;
};
