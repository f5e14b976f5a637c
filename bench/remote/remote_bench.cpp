// 20 WebSocket clients on the loopback address take turns sending a command; a handler
// on the server's thread answers each with a reply that the server broadcasts to every
// client, the sender first, as the timing engine does. Before them, `idle` clients
// connect that only read (on a thread of their own, as phones elsewhere would), so the
// senders come after them in the client table; after them one more client connects whose
// copy of a reply, the last one written, lets the next command go: each command meets a
// server that has finished the broadcast before it, as a phone's command does. The time
// from a client's send to that client receiving the reply is one sample. Prints p50, p99
// and the maximum over the samples, in milliseconds.
//
//   remote_bench [commands=10000] [idle=0] [--table-order]
//
// --table-order broadcasts the replies in connection order (the sender after the idle
// clients), as the server did before replies went to their sender first.

#include "remote/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<const char*> numbers;
    bool tableOrder = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table-order") == 0)
            tableOrder = true;
        else
            numbers.push_back(argv[i]);
    }
    const int total = numbers.size() > 0 ? std::max(1, atoi(numbers[0])) : 10000;
    const int idleCount = numbers.size() > 1 ? std::max(0, atoi(numbers[1])) : 0;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));

    // The handler: every command is answered at once with a reply to all clients.
    QObject::connect(WebServer::events(), &WebServerEvents::SocketMessageReceived, WebServer::events(),
                     [tableOrder](const SocketMessageArgs& e) {
                         WebServer::SendTextMessageToAll(QStringLiteral("msg=") + e.Message,
                                                         tableOrder ? QString() : e.RemoteAddress);
                     },
                     Qt::DirectConnection);
    QFuture<int> started = WebServer::Start(port);
    while (!started.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (started.result() != 0) {
        std::fprintf(stderr, "server did not start: %d\n", started.result());
        return 1;
    }

    // The idle clients read every frame on a thread of their own.
    QThread idleThread;
    idleThread.start();
    QObject idleHome;
    idleHome.moveToThread(&idleThread);
    std::atomic<int> idleConnected{0};
    QMetaObject::invokeMethod(
        &idleHome,
        [&] {
            for (int i = 0; i < idleCount; ++i) {
                auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &idleHome);
                QObject::connect(ws, &QWebSocket::connected, [&] { ++idleConnected; });
                QObject::connect(ws, &QWebSocket::textMessageReceived, [](const QString&) {});
                ws->open(url);
            }
        },
        Qt::BlockingQueuedConnection);
    while (idleConnected < idleCount) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (WebServer::ClientCount() < idleCount) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    constexpr int kClients = 20;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    int connected = 0;
    for (int i = 0; i <= kClients; ++i) {   // the last one is the one that reads last
        auto ws = std::make_unique<QWebSocket>();
        QObject::connect(ws.get(), &QWebSocket::connected, [&] { ++connected; });
        ws->open(url);
        clients.push_back(std::move(ws));
        while (connected <= i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QWebSocket* last = clients.back().get();

    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(total));
    QElapsedTimer clock;
    int sent = 0;
    QString expected;
    int turn = 0;
    bool answered = false;
    bool broadcastDone = false;
    auto sendNext = [&] {
        QWebSocket* ws = clients[static_cast<size_t>(turn)].get();
        expected = QStringLiteral("cmd=PR&n=%1").arg(sent);
        answered = broadcastDone = false;
        clock.start();
        ws->sendTextMessage(expected);
        ++sent;
    };
    auto next = [&] {
        if (!answered || !broadcastDone) return;
        turn = (turn + 1) % kClients;
        if (sent < total) sendNext(); else QCoreApplication::quit();
    };
    for (int i = 0; i < kClients; ++i) {
        QObject::connect(clients[static_cast<size_t>(i)].get(), &QWebSocket::textMessageReceived, [&, i](const QString& t) {
            if (i != turn || answered || t != QStringLiteral("msg=") + expected) return;
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            answered = true;
            next();
        });
    }
    QObject::connect(last, &QWebSocket::textMessageReceived, [&](const QString& t) {
        if (t != QStringLiteral("msg=") + expected) return;
        broadcastDone = true;
        next();
    });
    sendNext();
    app.exec();
    WebServer::Stop();
    QMetaObject::invokeMethod(&idleHome, [&] { qDeleteAll(idleHome.children()); }, Qt::BlockingQueuedConnection);
    idleThread.quit();
    idleThread.wait();

    std::sort(samples.begin(), samples.end());
    auto pct = [&](double p) { return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))]; };
    std::printf("commands %zu  clients %d  idle clients %d  %s  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
                samples.size(), kClients, idleCount, tableOrder ? "table order" : "sender first", pct(0.5), pct(0.99),
                samples.back());
    return 0;
}
