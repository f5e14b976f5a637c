// 20 WebSocket clients on the loopback address take turns sending a command; a handler
// on the server's thread answers each with a reply that the server broadcasts, as the
// timing engine does. The time from a client's send to that client receiving the reply
// is one sample. Prints p50, p99 and the maximum over the samples, in milliseconds.
//
//   remote_bench [commands=10000]

#include "remote/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();

    // The handler: every command is answered at once with a reply to all clients.
    QObject::connect(WebServer::events(), &WebServerEvents::SocketMessageReceived, WebServer::events(),
                     [](const SocketMessageArgs& e) { WebServer::SendTextMessage(QStringLiteral("msg=") + e.Message); },
                     Qt::DirectConnection);
    QFuture<int> started = WebServer::Start(port);
    while (!started.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (started.result() != 0) {
        std::fprintf(stderr, "server did not start: %d\n", started.result());
        return 1;
    }

    constexpr int kClients = 20;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    int connected = 0;
    for (int i = 0; i < kClients; ++i) {
        auto ws = std::make_unique<QWebSocket>();
        QObject::connect(ws.get(), &QWebSocket::connected, [&] { ++connected; });
        ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        clients.push_back(std::move(ws));
    }
    while (connected < kClients) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(total));
    QElapsedTimer clock;
    int sent = 0;
    QString expected;
    int turn = 0;
    auto sendNext = [&] {
        QWebSocket* ws = clients[static_cast<size_t>(turn)].get();
        expected = QStringLiteral("cmd=PR&n=%1").arg(sent);
        clock.start();
        ws->sendTextMessage(expected);
        ++sent;
    };
    for (int i = 0; i < kClients; ++i) {
        QObject::connect(clients[static_cast<size_t>(i)].get(), &QWebSocket::textMessageReceived, [&, i](const QString& t) {
            if (i != turn || t != QStringLiteral("msg=") + expected) return;
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            turn = (turn + 1) % kClients;
            if (sent < total) sendNext(); else QCoreApplication::quit();
        });
    }
    sendNext();
    app.exec();
    WebServer::Stop();

    std::sort(samples.begin(), samples.end());
    auto pct = [&](double p) { return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))]; };
    std::printf("commands %zu  clients %d  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", samples.size(), kClients, pct(0.5),
                pct(0.99), samples.back());
    return 0;
}
