#pragma once
// Who may open the remote-control WebSocket: the pairing key and the checks of an upgrade.

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace tv::remote {

// Compares two texts in time that depends only on their lengths.
bool constantTimeEquals(const QString& a, const QString& b);

// The pairing key in keyFile: read when it holds 32 hexadecimal digits; when the file is
// missing or holds anything else, a new key of 128 random bits is written there (mode
// 0600, temp file and rename). Empty when the file cannot be written, and when it is there
// but cannot be read (logged; the file is left as it is, so a later call reads it again).
QString loadOrCreateKey(const QString& keyFile);

// An IPv4-mapped IPv6 address as plain IPv4; others unchanged.
QHostAddress plainAddress(const QHostAddress& address);

// The group a peer's connections are counted in: empty for the loopback address (only the
// total counts), the address itself for IPv4, and the /64 network for IPv6, since one IPv6
// host may use any number of addresses of its network ("2001:db8:1:2::/64").
QString peerGroup(const QHostAddress& address);

// What an upgrade request brings to the check.
struct UpgradeRequest {
    QHostAddress peer;
    QString path;        // the request path, e.g. "/ws"
    QString key;         // the "key" query item, empty when missing
    QString origin;      // the Origin header, empty when missing
};

// What the check needs to know about this machine.
struct LocalIdentity {
    QString pairingKey;
    int port = 0;
    QStringList addresses;   // this machine's addresses (any family, plain text)
    QString hostName;        // this machine's name
};

enum class UpgradeVerdict { Accept, WrongPath, NeedsKey, ForeignOrigin };

// Path "/ws" (or "/ws/"); an Origin that is missing, a loopback host, or this machine's
// address or name on the server's port; the right key, except from a loopback peer
// without an Origin or with the server's own (isOwnOrigin).
UpgradeVerdict checkUpgrade(const UpgradeRequest& request, const LocalIdentity& local);

// True for an Origin that passes the rule above.
bool originAllowed(const QString& origin, const LocalIdentity& local);

// True for a page of this server: "http://" and a loopback host or this machine's address
// or name, with the server's port.
bool isOwnOrigin(const QString& origin, const LocalIdentity& local);

}  // namespace tv::remote
