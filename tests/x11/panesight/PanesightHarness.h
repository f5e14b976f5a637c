// Helpers of the X11 tests of Panesight: the library's entry points, the list
// as JSON, and our test X client driven through its standard input.
#pragma once

#include <dlfcn.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "../../tools/TimeScale.h"

namespace pstest {

struct Entry {
    const char* (*getWndInfos)(int32_t) = nullptr;
    void (*FreeMemory)(void*) = nullptr;

    // The library the program loads, from the output folder.
    static Entry load() {
        Entry e;
        void* h = dlopen(TARNVEL_BIN_DIR "/Panesight.so", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            qFatal("cannot load Panesight.so: %s", dlerror());
        e.getWndInfos = reinterpret_cast<const char* (*)(int32_t)>(dlsym(h, "getWndInfos"));
        e.FreeMemory = reinterpret_cast<void (*)(void*)>(dlsym(h, "FreeMemory"));
        if (!e.getWndInfos || !e.FreeMemory)
            qFatal("Panesight.so lacks an entry point");
        return e;
    }

    QByteArray text(int mode) const {
        const char* p = getWndInfos(mode);
        if (!p)
            return {};
        QByteArray t(p);
        FreeMemory(const_cast<char*>(p));
        return t;
    }

    // The records, front-most first (the text lists them back to front).
    QJsonArray list(int mode) const {
        const QJsonArray raw = QJsonDocument::fromJson(text(mode)).array();
        QJsonArray out;
        for (auto it = raw.end(); it != raw.begin();)
            out.append(*--it);
        return out;
    }

    static QJsonObject find(const QJsonArray& list, qint64 id) {
        for (const auto& v : list)
            if (v.toObject()["WndH"].toInteger() == id)
                return v.toObject();
        return {};
    }
};

// The test client's time limits bound work (it starting, answering, ending) and grow with
// the suite's time scale: pass them as on a quiet machine.
class TestClient {
public:
    ~TestClient() { stop(); }

    bool start() {
        m_proc.setProgram(TARNVEL_TEST_DIR "/panesight_testclient");
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(tvtest::scaled(5000)))
            return false;
        const QByteArray first = readLine(10000);
        if (!first.startsWith("ready "))
            return false;
        m_pid = first.mid(6).trimmed().toLongLong();
        return true;
    }
    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.write("quit\n");
        if (!m_proc.waitForFinished(tvtest::scaled(3000))) {
            m_proc.kill();
            m_proc.waitForFinished(tvtest::scaled(3000));
        }
    }
    qint64 pid() const { return m_pid; }

    // Sends a command and returns its answer line.
    QByteArray send(const QByteArray& line, int timeoutMs = 10000) {
        post(line);
        return readLine(timeoutMs);
    }
    void post(const QByteArray& line) {
        m_proc.write(line + "\n");
        m_proc.waitForBytesWritten(tvtest::scaled(3000));
    }
    QByteArray readLine(int timeoutMs) {
        const int limit = tvtest::scaled(timeoutMs);
        QElapsedTimer t;
        t.start();
        while (!m_proc.canReadLine()) {
            const int left = limit - int(t.elapsed());
            if (left <= 0 || !m_proc.waitForReadyRead(left))
                break;
        }
        return m_proc.canReadLine() ? m_proc.readLine().trimmed() : QByteArray();
    }
    bool hasLine() { return m_proc.canReadLine() || (m_proc.waitForReadyRead(0) && m_proc.canReadLine()); }

    // Creates a window and returns its id (0 on failure).
    qint64 newWindow(const QByteArray& key, int w, int h, const QByteArray& title) {
        const QList<QByteArray> parts = send("new " + key + " " + QByteArray::number(w) + " " + QByteArray::number(h) + " " + title).split(' ');
        return parts.size() == 3 && parts[0] == "ok" ? parts[2].toLongLong() : 0;
    }

private:
    QProcess m_proc;
    qint64 m_pid = 0;
};

} // namespace pstest
