// The file side (src/files, its Qt adapters included) builds on the model
// alone: reading and writing the program's own files must not reach up into
// the transfer code, the link, the remote control or the windows.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace qsr {

class LayersTest : public QObject {
    Q_OBJECT
private slots:
    void fileSideIncludesOnlyTheModel();
};

void LayersTest::fileSideIncludesOnlyTheModel() {
    // The checkout's doc folder from ctest's environment, else beside a
    // build folder inside the checkout; the sources are beside it.
    QString doc = qEnvironmentVariable("QSR_DOC_DIR");
    if (doc.isEmpty()) doc = QCoreApplication::applicationDirPath() + QStringLiteral("/../../doc");
    const QDir src(QDir::cleanPath(doc + QStringLiteral("/../src/files")));
    QVERIFY2(src.exists(), qPrintable(src.path()));
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([a-z_]+)/"));
    QStringList upward;
    int files = 0;
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        ++files;
        int lineNumber = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            ++lineNumber;
            const QRegularExpressionMatch m = include.match(line);
            if (m.hasMatch() && m.captured(1) != QLatin1String("files") && m.captured(1) != QLatin1String("model"))
                upward << QStringLiteral("%1:%2: %3").arg(src.relativeFilePath(f.fileName())).arg(lineNumber).arg(line.trimmed());
        }
    }
    QVERIFY(files > 10);
    QVERIFY2(upward.isEmpty(), qPrintable(upward.join(QLatin1Char('\n'))));
}

}  // namespace qsr

QTEST_GUILESS_MAIN(qsr::LayersTest)

#include "layers_test.moc"
