#include "control/qt/http_request.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace qsr::control {

namespace {

// A Host header's value: a name or an address (IPv6 in brackets), and a
// port of digits after a colon if any. "localhost:9001.evil.example" is
// none (a reader that cut at the last colon would see "localhost").
bool HostValueReadable(const QByteArray& v) {
    if (v.isEmpty()) return true;  // no host named
    QByteArray port;
    if (v.startsWith('[')) {
        const qsizetype close = v.indexOf(']');
        if (close < 2) return false;
        const QByteArray rest = v.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) return false;
        port = rest.mid(1);
        if (rest.startsWith(':') && port.isEmpty()) return false;
    } else {
        if (v.count(':') > 1) return false;
        const qsizetype colon = v.indexOf(':');
        if (colon == 0) return false;
        if (colon > 0) {
            port = v.mid(colon + 1);
            if (port.isEmpty()) return false;
        }
        for (char c : colon > 0 ? v.left(colon) : v)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    }
    return port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

HttpHead ReadHttpHead(const QByteArray& bytes) {
    HttpHead h;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) return h;
    h.complete = true;
    h.headBytes = end + 4;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    if (lines.isEmpty()) return h;
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) return h;
    h.method = request[0];
    h.target = request[1];
    if (h.method.isEmpty() || h.target.isEmpty()) return h;
    bool upgradeHeader = false, connectionUpgrade = false, hostSeen = false, originSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return h;  // not a header line
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Host and Origin decide whether an upgrade is let in: each is given
        // once and readable, or the request is not read at all.
        if (name == "host") {
            if (hostSeen || !HostValueReadable(value)) return h;
            hostSeen = true;
            h.host = value;
        } else if (name == "origin") {
            if (originSeen) return h;
            originSeen = true;
            h.origin = value;
        }
        else if (name == "upgrade") upgradeHeader = value.toLower().contains("websocket");
        else if (name == "connection") connectionUpgrade = value.toLower().contains("upgrade");
    }
    h.upgrade = upgradeHeader && connectionUpgrade;
    h.valid = true;
    return h;
}

namespace {

QByteArray TypeOf(const QString& suffix) {
    const QString s = suffix.toLower();
    if (s == "html" || s == "htm") return "text/html; charset=utf-8";
    if (s == "js" || s == "mjs") return "text/javascript; charset=utf-8";
    if (s == "css") return "text/css; charset=utf-8";
    if (s == "png") return "image/png";
    if (s == "svg") return "image/svg+xml";
    if (s == "json") return "application/json";
    if (s == "ico") return "image/x-icon";
    return {};
}

}  // namespace

QString WebFileFor(const QString& root, const QByteArray& target, QByteArray& contentType) {
    contentType.clear();
    if (root.isEmpty() || !target.startsWith('/')) return {};
    QByteArray path = target;
    const qsizetype q = path.indexOf('?');
    if (q >= 0) path.truncate(q);
    const qsizetype f = path.indexOf('#');
    if (f >= 0) path.truncate(f);
    const QString decoded = QUrl::fromPercentEncoding(path);
    // No way out of the folder and no hidden files: every segment is a plain
    // name (no "..", no ".", no backslash, no NUL).
    QString rel;
    const QStringList parts = decoded.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty()) {
            if (i == parts.size() - 1) rel += "index.html";  // a folder: its index
            continue;
        }
        if (part.startsWith('.') || part.contains('\\') || part.contains(QChar(0))) return {};
        if (!rel.isEmpty() && !rel.endsWith('/')) rel += '/';
        rel += part;
    }
    if (rel.isEmpty()) rel = "index.html";
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty()) return {};
    const QFileInfo file(QDir(canonicalRoot).filePath(rel));
    const QString canonical = file.canonicalFilePath();
    // A link that leads out of the folder is not followed.
    if (canonical.isEmpty() || !canonical.startsWith(canonicalRoot + '/')) return {};
    if (!file.isFile() || !file.isReadable()) return {};
    contentType = TypeOf(file.suffix());
    if (contentType.isEmpty()) return {};
    return canonical;
}

QString HostOfHeader(const QByteArray& value) {
    QByteArray v = value.trimmed().toLower();
    const qsizetype scheme = v.indexOf("://");
    if (scheme >= 0) v = v.mid(scheme + 3);
    const qsizetype slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    if (v.startsWith('[')) {
        const qsizetype close = v.indexOf(']');
        return close > 0 ? QString::fromLatin1(v.mid(1, close - 1)) : QString();
    }
    const qsizetype colon = v.lastIndexOf(':');
    if (colon >= 0 && v.indexOf(':') == colon) v.truncate(colon);
    return QString::fromLatin1(v);
}

QByteArray HttpResponse(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body,
                        bool withBody, const QByteArray& extraHeaders) {
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "Cache-Control: no-cache\r\n";
    r += "X-Content-Type-Options: nosniff\r\n";
    // The page is never shown inside another site's page (clickjacking).
    r += "Content-Security-Policy: frame-ancestors 'none'\r\n";
    r += extraHeaders;
    r += "Connection: close\r\n\r\n";
    if (withBody) r += body;
    return r;
}

}  // namespace qsr::control
