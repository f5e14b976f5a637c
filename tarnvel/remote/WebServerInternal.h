#pragma once
// Pieces of WebServer shared by its source files; not for other areas.

#include <QString>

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

}  // namespace tv::remote
