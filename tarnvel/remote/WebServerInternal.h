#pragma once
// Pieces of WebServer shared by its source files; not for other areas.

#include <QString>

class QHttpServerRequest;
class QHttpServerResponder;

namespace tv::remote {

// Answers one GET request from the web root (HttpFileServing.cpp).
void HandleHttpRequest(const QHttpServerRequest& request, QHttpServerResponder& responder);

// Shows a text to the user through the hook the widget side registered (WebRoot.cpp).
void showUserMessage(const QString& text);

}  // namespace tv::remote
