#pragma once
// Pieces of WebServer shared by its source files; not for other areas.

#include <QString>
#include <QtGlobal>

#include <functional>

class QHttpServerRequest;
class QHttpServerResponder;
class QObject;

namespace tv::remote {

// Answers one GET request from the web root (HttpFileServing.cpp). A small file is read
// whole and answered from memory; a larger one is streamed from its open file only when
// admitFile takes it (it counts the file until it is destroyed), otherwise the answer is
// 503 with a retry after a second.
void HandleHttpRequest(const QHttpServerRequest& request, QHttpServerResponder& responder,
                       const std::function<bool(QObject* file)>& admitFile);

// Shows a text to the user through the hook the widget side registered (WebRoot.cpp).
void showUserMessage(const QString& text);

// For tests, from any thread but the server's: what the guard of the connection from
// peerPort on the loopback address takes it for: "http", "upgrading" (handed to the
// WebSocket layer, not yet taken), "websocket" (a client) or "refused" (taken only to be
// closed); empty when no such connection is counted or no server runs.
QString guardStateOf(quint16 peerPort);
// For tests, from any thread but the server's: while held, a handshake the server hands to
// the WebSocket layer waits there (its socket's signals are held back), so a test can
// send bytes before its answer for sure; let go, the layer takes every held one up as it
// would have at once.
void holdHandOvers(bool hold);
// For tests: the accepted sockets the listener still holds that no guard counts (a
// connection handed to the WebSocket layer whose socket was never adopted stays so).
int unguardedSockets();

}  // namespace tv::remote
