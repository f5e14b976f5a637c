#pragma once
// The channel through which a second start of the program asks the running one to show
// itself: a local socket, private to the user, named after the data folder. Nothing is
// typed into whatever window has the focus.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace tv {

// The socket path of the data folder's channel: in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is an absolute folder, else a folder of this user, mode 0700,
// under the temporary folder), named from a hash of the data folder, so each data folder
// (each user, each test) has its own channel.
QString secondInstanceChannel(const QString& dataFolder);

// The running instance's end (only the holder of app.pid listens, so it may remove a stale
// socket left by a crash). Each connection that sends the line "show" gets the reply "ok"
// and runs the action on the object's thread.
class SecondInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit SecondInstanceServer(std::function<void()> show, QObject* parent = nullptr);
    ~SecondInstanceServer() override;
    // Starts listening at the path (socket mode 0600); false after a logged failure.
    bool listen(const QString& path);
    QString path() const;

private:
    std::function<void()> m_show;
    QLocalServer* m_server;
};

// The second start's end: asks the instance listening at the path to show itself, trying
// to connect until timeoutMs has passed (the running one may still be starting). True
// when it answered. Never throws.
bool askRunningInstanceToShow(const QString& path, int timeoutMs = 1500);

}  // namespace tv
