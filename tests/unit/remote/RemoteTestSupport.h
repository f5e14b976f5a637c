#pragma once
// Helpers for tests that run the real remote-control server on a loopback port.

#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QStringList>
#include <QTcpServer>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <thread>

#include "../../tools/TimeScale.h"

namespace tvtest {

// A port that was free a moment ago.
inline int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// Processes events until pred holds or realTimeoutMs pass; each round runs `step` first
// (e.g. to move a manual clock).
inline bool spinUntil(const std::function<bool()>& pred, int realTimeoutMs = tvtest::scaled(5000),
                      const std::function<void()>& step = {}) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (step) step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() > realTimeoutMs) return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A data folder below configHome for the server: the main log, English texts and the web
// root (for the page's address 127.0.0.1). False when the texts or the web root fail.
inline bool prepareServerData(const QString& configHome) {
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    AppConfigManager::resetForTests();
    Log::Configure(commonFuns::DataFolder());
    if (!Localizer::Instance().LoadLanguage(QStringLiteral("en-US"))) return false;
    AppConfigManager::RunConfig().setLanguageSel(QStringLiteral("en-US"));
    return WebServer::ReadyWebServerResources(QStringLiteral("127.0.0.1"), 0);
}

// The lines of the main log of this run.
inline QList<QByteArray> mainLogLines() {
    QFile f(commonFuns::DataFolder() + QStringLiteral("/logs/log.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Starts the server and waits for its result (step moves a manual clock when one is in use).
inline int startServer(int port, const std::function<void()>& step = {}) {
    QFuture<int> f = WebServer::Start(port);
    if (!spinUntil([&] { return f.isFinished(); }, tvtest::scaled(15000), step)) return -999;
    return f.result();
}

// A WebSocket client on the loopback address that keeps every text frame it receives.
class LoopbackClient {
public:
    explicit LoopbackClient(int port, const QString& query = QString()) {
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString& t) { m_frames << t; });
        m_ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws%2").arg(port).arg(query)));
    }
    bool waitConnected(int ms = tvtest::scaled(5000)) {
        return spinUntil([this] { return m_ws.state() == QAbstractSocket::ConnectedState; }, ms);
    }
    bool waitFrames(qsizetype n, int ms = tvtest::scaled(5000), const std::function<void()>& step = {}) {
        return spinUntil([this, n] { return m_frames.size() >= n; }, ms, step);
    }
    QStringList& frames() { return m_frames; }
    QWebSocket& socket() { return m_ws; }

private:
    QWebSocket m_ws;
    QStringList m_frames;
};

}  // namespace tvtest
