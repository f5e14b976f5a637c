#pragma once
// The phone's side of the remote control in end-to-end tests: a WebSocket client
// (python3-websockets) that connects with the pairing key, reads the connect push, sends
// commands and hands back the first answer ("msg=...") that came within the wait.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QString>
#include <QStringList>

#include "../tools/TimeScale.h"

namespace e2e {

inline const char* kPhoneClient = R"PY(
import asyncio, sys, websockets
async def main():
    url, wait, commands = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    async with websockets.connect(url) as ws:
        for _ in range(5):
            await ws.recv()
        for c in commands:
            await ws.send(c)
        try:
            while True:
                m = await asyncio.wait_for(ws.recv(), wait)
                if m.startswith('msg='):
                    print(m, flush=True)
                    break
        except asyncio.TimeoutError:
            pass
asyncio.run(main())
)PY";

// A port that was free a moment ago (the system's choice), for the program's server.
inline int freeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? int(probe.serverPort()) : 0;
}

// The pairing key the program wrote into its data folder ("" before it has).
inline QString pairingKey(const QString& dataDir) {
    QFile f(dataDir + QStringLiteral("/pairing.key"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// Sends the commands ("cmd=SH") to the program on that port and returns the first answer
// that came within waitSeconds, scaled ("" when none came or the client failed). The client
// stays connected that long: the program drops the commands of a client that has left.
inline QString phoneSend(int port, const QString& key, const QStringList& commands, double waitSeconds = 0.5) {
    waitSeconds *= tvtest::timeScale();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QString::fromUtf8(kPhoneClient),
                        QStringLiteral("ws://127.0.0.1:%1/ws?key=%2").arg(port).arg(key), QString::number(waitSeconds)} +
                commands);
    if (!p.waitForFinished(int(waitSeconds * 1000) + tvtest::scaled(30000))) p.kill();
    p.waitForFinished(tvtest::scaled(2000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace e2e
