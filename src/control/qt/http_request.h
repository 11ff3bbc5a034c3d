#pragma once
// The head of a request on the remote control's TCP port: either a
// WebSocket upgrade (handed to the WebSocket server) or a plain HTTP request
// for a file of the web remote page. Kept apart from the sockets so that the
// reading and the file choice can be tested on their own.

#include <QByteArray>
#include <QString>

namespace qsr::control {

struct HttpHead {
    bool complete = false;  // the blank line that ends the head was seen
    bool valid = false;     // a request line "METHOD TARGET HTTP/1.x" and readable headers
    QByteArray method;
    QByteArray target;      // as sent: "/app.js?x=1"
    QByteArray host;        // the Host header ("" none)
    QByteArray origin;      // the Origin header ("" none)
    bool upgrade = false;   // Upgrade: websocket
    qsizetype headBytes = 0;  // bytes up to and with the blank line
};

// Reads a request head from the bytes seen so far (at most maxBytes are
// looked at).
HttpHead ReadHttpHead(const QByteArray& bytes);

// The file a GET of target names below root ("" when it names none: outside
// the folder, a hidden name, not a plain file, no known type). contentType
// is set for a file found.
QString WebFileFor(const QString& root, const QByteArray& target, QByteArray& contentType);

// The host part of a Host header or an Origin ("127.0.0.1:9001",
// "http://[::1]:9001" -> "127.0.0.1", "::1"), in lower case.
QString HostOfHeader(const QByteArray& value);

// A whole HTTP/1.1 response that closes the connection.
QByteArray HttpResponse(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body,
                        bool withBody, const QByteArray& extraHeaders = {});

}  // namespace qsr::control
