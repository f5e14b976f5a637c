#pragma once
// One table of request heads and what the connection guard makes of each: read on bytes by
// test_connection_guard, sent to the running server by test_web_server's corpus check.

#include <QByteArray>
#include <QList>

namespace tvtest {

// What becomes of a head: "request" (answered as HTTP), "upgrade" (a whole WebSocket
// handshake), a status the guard refuses with ("400", "405", "413", "431"), "closed"
// (refused without an answer), "incomplete" (more is awaited). Where a head read byte by
// byte ends otherwise than read whole (pipelined heads), byByte says how: the results in
// order, joined with commas. Where the running server makes another thing of a head than
// the guard's head reader, served says what: the server decides whether a connection is
// handed to the WebSocket layer, and the WebSocket layer may refuse a handshake the
// reader lets through ("400", or "closed" without an answer).
struct HeadCase {
    const char* name;
    QByteArray bytes;
    QByteArray whole;
    QByteArray byByte = {};
    QByteArray served = {};
};

// n header fields that ask for nothing, "X-Filler-<i>: a".
inline QByteArray fillerFields(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += "X-Filler-" + QByteArray::number(i) + ": a\r\n";
    return out;
}

inline const QByteArray kHandshakeFields = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Heads as real browsers send them: a page load and the remote page's WebSocket.
inline QList<QByteArray> browserHeads() {
    return {
        "GET /version.txt HTTP/1.1\r\nHost: 192.168.1.20:8080\r\nConnection: keep-alive\r\n"
        "User-Agent: Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile Safari/537.36\r\n"
        "Accept: */*\r\nReferer: http://192.168.1.20:8080/\r\nAccept-Encoding: gzip, deflate\r\n"
        "Accept-Language: en-US,en;q=0.9\r\n\r\n",
        "GET /ws?key=00112233445566778899aabbccddeeff HTTP/1.1\r\nHost: 192.168.1.20:8080\r\nConnection: Upgrade\r\n"
        "Pragma: no-cache\r\nCache-Control: no-cache\r\n"
        "User-Agent: Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile Safari/537.36\r\n"
        "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nAccept-Encoding: gzip, deflate\r\n"
        "Accept-Language: en-US,en;q=0.9\r\nSec-WebSocket-Key: x3JJHMbDL1EzLkh9GBhXDw==\r\n"
        "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n",
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:126.0) Gecko/20100101 Firefox/126.0\r\n"
        "Accept: */*\r\nAccept-Language: en-US,en;q=0.5\r\nAccept-Encoding: gzip, deflate, br\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Extensions: permessage-deflate\r\n"
        "Sec-WebSocket-Key: 3q7rTUOF6VT7tnN8yONzDA==\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: websocket\r\nSec-Fetch-Site: same-origin\r\n"
        "Pragma: no-cache\r\nCache-Control: no-cache\r\nUpgrade: websocket\r\n\r\n",
        "GET /dist/mobile-select.iife.min.js HTTP/1.1\r\nHost: 192.168.1.20:8080\r\nAccept: */*\r\n"
        "Accept-Language: en-GB,en;q=0.9\r\nConnection: keep-alive\r\nAccept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1\r\n"
        "Referer: http://192.168.1.20:8080/\r\n\r\n",
    };
}

inline QList<HeadCase> headTable() {
    const QByteArray get = "GET /version.txt HTTP/1.1\r\nHost: x\r\n";
    const QByteArray ws = "GET /ws HTTP/1.1\r\nHost: x\r\n";
    QList<HeadCase> t = {
        {"CRLF GET", get + "\r\n", "request"},
        {"CRLF handshake", ws + kHandshakeFields + "\r\n", "upgrade"},
        {"HTTP/1.0 GET", "GET /version.txt HTTP/1.0\r\n\r\n", "request"},
        {"TAB and obs-text in a value", get + "X-Note: a\tb caf\xc3\xa9\r\n\r\n", "request"},
        {"Content-Length 0", get + "Content-Length: 0\r\n\r\n", "request"},
        {"Connection tokens", ws + "Upgrade: WebSocket\r\nConnection: keep-alive , upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "upgrade"},
        // A line that ends in a bare LF, wherever it is.
        {"bare LF in the first line", "GET /version.txt HTTP/1.1\nHost: x\r\n\r\n", "400"},
        {"bare LF in a middle line", get + "Accept: */*\n\r\n", "400"},
        {"bare LF in the last line", get + "\n", "400"},
        {"bare LF ends a handshake", ws + kHandshakeFields + "\n", "400"},
        {"LF CR LF", "GET /version.txt HTTP/1.1\n\r\n", "400"},
        {"bare LF only", "GET /ws HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n", "400"},
        // Folding: a line that starts with a space or a TAB.
        {"Upgrade folded onto Host (space)", "GET /version.txt HTTP/1.1\r\nHost: x\r\n Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"Upgrade folded onto Host (TAB)", "GET /version.txt HTTP/1.1\r\nHost: x\r\n\tUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"folded Upgrade value", ws + "Upgrade: websocket\r\n x\r\nConnection: Upgrade\r\n"
                                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"folded Connection value", get + "Connection: keep-alive,\r\n\tUpgrade\r\nUpgrade: websocket\r\n"
                                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "400"},
        {"folded line in a plain GET", get + "Accept: */*\r\n text/html\r\n\r\n", "400"},
        // Names: exactly a token, then the colon.
        {"space before the colon", "GET /version.txt HTTP/1.1\r\nHost: x\r\nUpgrade : websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"TAB before the colon", get + "Accept\t: */*\r\n\r\n", "400"},
        {"name not a token", get + "X(y): z\r\n\r\n", "400"},
        {"empty name", get + ": z\r\n\r\n", "400"},
        {"line without a colon", get + "Accept */*\r\n\r\n", "400"},
        // Control bytes and CRs that end no line.
        {"bare CR inside a line", "GET /version.txt HTTP/1.1\r\nHost: x\rUpgrade: websocket\r\n\r\n", "400"},
        {"bare CR between lines", get + "\r\r\n\r\n", "400"},
        {"NUL in a value", get + QByteArrayLiteral("X-A: a\0b\r\n\r\n"), "400"},
        {"NUL in a name", get + QByteArrayLiteral("X\0A: b\r\n\r\n"), "400"},
        {"control byte in a value", get + "X-A: a\x01" "b\r\n\r\n", "400"},
        {"DEL in a value", get + "X-A: a\x7f\r\n\r\n", "400"},
        {"control byte in the target", "GET /ver\x1bsion.txt HTTP/1.1\r\n\r\n", "400"},
        // Only visible ASCII in the target: a byte past it (a name in UTF-8, not escaped).
        {"byte past ASCII in the target", "GET /caf\xc3\xa9.txt HTTP/1.1\r\n\r\n", "400"},
        // The request line.
        {"another method", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", "405"},
        {"two spaces after the method", "GET  /version.txt HTTP/1.1\r\n\r\n", "400"},
        {"no version", "GET /version.txt\r\n\r\n", "400"},
        {"another protocol", "GET /version.txt HTTP/2.0\r\n\r\n", "400"},
        {"empty line first", "\r\nGET /version.txt HTTP/1.1\r\n\r\n", "405"},
        // Bodies.
        {"Content-Length body", get + "Content-Length: 5\r\n\r\nhello", "413"},
        {"chunked body", get + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "413"},
        // Handshakes that are not whole.
        {"Upgrade without Connection", ws + "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "400"},
        {"Connection: Upgrade without Upgrade", get + "Connection: Upgrade\r\n\r\n", "400"},
        {"two Upgrade fields", ws + "Upgrade: websocket\r\n" + kHandshakeFields + "\r\n", "400"},
        {"no key", ws + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"empty key", ws + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key:\r\n\r\n", "400"},
        {"upgrade token only inside another", ws + "Upgrade: websocket\r\nConnection: keep-upgrade\r\n"
                                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "400"},
        {"Upgrade lists h2c too", ws + "Upgrade: websocket, h2c\r\nConnection: Upgrade\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        {"Proxy-Connection for Connection", ws + "Upgrade: websocket\r\nProxy-Connection: Upgrade\r\n"
                                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "400"},
        // Handshakes written in other ways the server still hands on, and those the
        // WebSocket layer then refuses itself.
        {"lower-case Connection, upper-case Upgrade", ws + "Upgrade: WEBSOCKET\r\nConnection: upgrade\r\n"
                                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "upgrade"},
        {"an empty token before upgrade", ws + "Upgrade: websocket\r\nConnection: keep-alive,,Upgrade\r\n"
                                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "upgrade"},
        {"TAB after the upgrade token", ws + "Upgrade: websocket \r\nConnection: Upgrade\t\r\n"
                                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "upgrade"},
        {"a handshake for a file", get + kHandshakeFields + "\r\n", "upgrade"},
        {"an absolute-form target", "GET http://x/ws HTTP/1.1\r\nHost: x\r\n" + kHandshakeFields + "\r\n", "upgrade"},
        {"Connection on two lines", ws + "Upgrade: websocket\r\nConnection: keep-alive\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", "upgrade", {}, "closed"},
        {"HTTP/1.0 handshake", "GET /ws HTTP/1.0\r\nHost: x\r\n" + kHandshakeFields + "\r\n", "upgrade", {}, "closed"},
        {"no Sec-WebSocket-Version", ws + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "upgrade", {}, "closed"},
        {"Sec-WebSocket-Version 8", ws + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n", "upgrade", {}, "400"},
        {"a handshake with an 8 KiB field", ws + kHandshakeFields + "X-Long: " + QByteArray(8200, 'a') + "\r\n\r\n", "upgrade", {}, "closed"},
        // Past 100 fields the HTTP parser drops every field of a head and answers it as a
        // request without any: a whole handshake for the guard's reader, a plain request
        // for the server, which decides. 100 fields are still a handshake.
        {"a handshake in 100 fields", get + kHandshakeFields + fillerFields(95) + "\r\n", "upgrade"},
        {"a handshake in 101 fields", get + kHandshakeFields + fillerFields(96) + "\r\n", "upgrade", {}, "request"},
        {"a handshake for /ws in 120 fields", ws + fillerFields(60) + kHandshakeFields + fillerFields(55) + "\r\n", "upgrade", {}, "request"},
        // Pipelined heads: read whole, the second is data after the first; read byte by byte,
        // each is a request of its own (the guard then refuses the second while the first's
        // answer is unsent).
        {"two pipelined GETs", get + "\r\n" + get + "\r\n", "closed", "request,request"},
        {"a GET pipelined after a handshake", ws + kHandshakeFields + "\r\n" + get + "\r\n", "closed", "upgrade,request"},
        // Over the cap of 16 KiB, with or without an end.
        {"over the cap, no end", get + "X-Long: " + QByteArray(17 * 1024, 'a'), "431"},
        {"over the cap, then the end", get + "X-Long: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n", "431"},
        {"just under the cap", get + "X-Long: " + QByteArray(15 * 1024, 'a') + "\r\n\r\n", "request"},
        {"not complete", get, "incomplete"},
        {"ends in a CR", get + "\r", "incomplete"},
    };
    for (const QByteArray& head : browserHeads())
        t.append({head.contains("Upgrade: websocket") ? "browser handshake" : "browser GET", head,
                  head.contains("Upgrade: websocket") ? "upgrade" : "request"});
    return t;
}

}  // namespace tvtest
