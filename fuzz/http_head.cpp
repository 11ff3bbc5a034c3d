// The request head on the remote control's TCP port, as bytes arrive from
// anyone before any token: read as a head, its Host and Origin taken apart,
// the file it names looked up in a folder of the page. Whatever arrives: no
// crash, a head that ends where its blank line does, a file only inside the
// folder, an answer that is one whole HTTP response.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

#include "control/qt/http_request.h"
#include "control/server_settings.h"
#include "fuzz_check.h"

using namespace qsr::control;

namespace {

// A page folder with a file and a hidden one, made once.
const QString& WebFolder() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QDir(dir.path()).mkpath("sub");
        for (const char* name : {"index.html", "app.js", "sub/style.css", ".hidden.json"}) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        }
        return QDir(dir.path()).canonicalPath();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const HttpHead head = ReadHttpHead(bytes);
    if (!head.complete) {
        FUZZ_CHECK(!head.valid && !bytes.contains("\r\n\r\n"));
        return 0;
    }
    FUZZ_CHECK(head.headBytes >= 4 && head.headBytes <= bytes.size());
    FUZZ_CHECK(bytes.left(head.headBytes).endsWith("\r\n\r\n"));
    FUZZ_CHECK(bytes.indexOf("\r\n\r\n") + 4 == head.headBytes);
    if (!head.valid) return 0;
    FUZZ_CHECK(!head.method.isEmpty() && !head.target.isEmpty());
    // The Host check of an upgrade: a loopback answer only for an address
    // literal or localhost, so never for a name with a dot in it.
    const QString host = HostOfHeader(head.host);
    if (IsLoopbackHost(host.toStdString())) FUZZ_CHECK(host == "localhost" || !host.contains(QRegularExpression("[g-z]")));
    // A head that was read has one Host at most, its port part all digits.
    FUZZ_CHECK(bytes.left(head.headBytes).toLower().count("\nhost:") <= 1);
    if (!head.host.startsWith('[') && head.host.contains(':'))
        FUZZ_CHECK(QRegularExpression("^[^:]+:[0-9]{1,5}$").match(QString::fromLatin1(head.host)).hasMatch());
    (void)HostOfHeader(head.origin);
    QByteArray type;
    const QString file = WebFileFor(WebFolder(), head.target, type);
    if (!file.isEmpty()) {
        FUZZ_CHECK(file.startsWith(WebFolder() + '/'));
        FUZZ_CHECK(!file.contains("/."));
        FUZZ_CHECK(!type.isEmpty());
    }
    const QByteArray answer = HttpResponse(404, "Not Found", "text/plain; charset=utf-8", head.target, true);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    FUZZ_CHECK(answer.startsWith("HTTP/1.1 404 Not Found\r\n") && end > 0);
    FUZZ_CHECK(answer.size() - end - 4 == head.target.size());
    return 0;
}
