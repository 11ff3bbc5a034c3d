// The printable settings report: PDF file and response charts.

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "model/banks.h"
#include "model/model.h"
#include "ui/report/report_pdf.h"

using namespace qsr;

// Test slots for the settings report: they write the PDF through WriteSettingsReportPdf and draw
// single response charts through RenderResponseChart.
class ReportPdfTest : public QObject {
    Q_OBJECT

private slots:
    // Builds a default model and banks with input 1 named, then writes the report with two header
    // strings; a successful write must produce a complete PDF of several pages.
    void writesAPdfOfSeveralPages() {
        Model model;
        Banks banks(model);
        banks.SetInputName(1, "keys");
        QTemporaryDir dir;
        const QString path = dir.filePath("report.pdf");
        // An empty returned QString means the write succeeded; any text is the error message.
        QCOMPARE(WriteSettingsReportPdf(model, banks, {"FOH (device 2)", "show.xpc"}, path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        // Tables and graphs take several pages; each graph is an image.
        QVERIFY2(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/") >= 3,
                 qPrintable(QString::number(pdf.size())));
        // Each graph is drawn as an image, so at least eight image objects must be present in the
        // file.
        QVERIFY(pdf.count("/Subtype /Image") >= 8);
    }

    void anUnwritablePlaceIsReportedAndLeavesNothing() {
        Model model;
        Banks banks(model);
        QTemporaryDir dir;
        // The folders on this path do not exist, so the file cannot be opened for writing.
        const QString path = dir.filePath("no/such/folder/report.pdf");
        const QString error = WriteSettingsReportPdf(model, banks, {}, path);
        // The message begins with the path and is followed by the reason reported for the failure.
        QVERIFY(error.startsWith("Cannot write " + path + ": "));
        QVERIFY(!QFile::exists(path));
        // An existing report is kept whole when the new one fails.
        const QString ok = dir.filePath("keep.pdf");
        QFile keep(ok);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("old");
        keep.close();
        // The owner keeps read and execute rights but loses write rights, so no new file can be
        // created in the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // When the process can still write here, as root can, the checks below are skipped.
        const bool readOnlyFolder = !QFileInfo(dir.path()).isWritable();
        const QString error2 = WriteSettingsReportPdf(model, banks, {}, ok);
        // Write rights are restored before any check can fail, so the temporary folder can still
        // be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (readOnlyFolder) {  // not when running as root
            QVERIFY(!error2.isEmpty());
            QFile again(ok);
            QVERIFY(again.open(QIODevice::ReadOnly));
            // The failed write must leave the earlier three bytes untouched.
            QCOMPARE(again.readAll(), QByteArray("old"));
        }
    }

    void chartDrawsAFlatOutputOnTheZeroLineInItsSourceColour() {
        Model model;
        Module& out = model.output(0);
        // With both filter types and EqOn set to 0, the test expects a flat curve on the zero
        // line.
        out.control(ctl::HPType).SetValue(0, REASON_MODEL);
        out.control(ctl::LPType).SetValue(0, REASON_MODEL);
        out.control(ctl::EqOn).SetValue(0, REASON_MODEL);
        out.control(ctl::Source).SetValue(2, REASON_MODEL);  // C: blue
        const QImage flat = RenderResponseChart(model, {kFirstOutputModix}, "Output 1", 800, 400);
        // Find the rows holding the curve's blue in the middle column.
        auto blueRows = [](const QImage& img, int x) {
            QList<int> rows;
            for (int y = 0; y < img.height(); ++y) {
                const QColor c = img.pixelColor(x, y);
                // The thresholds accept antialiased shades of the curve's blue. Pure (0,0,255)
                // passes, while red (255,0,0) and yellow (255,255,0) fail on their red value.
                if (c.blue() > 150 && c.red() < 90 && c.green() < 140) rows << y;
            }
            return rows;
        };
        // Column 400 is the middle of the 800-pixel-wide chart.
        const QList<int> rows = blueRows(flat, 400);
        QVERIFY(!rows.isEmpty());
        // A steep high-pass above the middle of the axis pulls the curve down there.
        out.control(ctl::HPType).SetValue(8, REASON_MODEL);
        out.control(ctl::HPFreq).SetValue(190, REASON_MODEL);
        const QList<int> cut = blueRows(RenderResponseChart(model, {kFirstOutputModix}, "Output 1", 800, 400), 400);
        QVERIFY(!cut.isEmpty());
        // Image rows grow downward. If the flat curve's lowest row is 200, the filtered curve's
        // highest row must be at least 251.
        QVERIFY2(cut.first() > rows.last() + 50, qPrintable(QString("%1 %2").arg(cut.first()).arg(rows.last())));
    }
};

// Creates the application object and runs every private slot in order.
QTEST_MAIN(ReportPdfTest)
#include "report_pdf_test.moc"
