// The printable settings report (PDF).

#include "ui/report/report_pdf.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

#include <cmath>

#include "editors/measurement.h"
#include "editors/response.h"
#include "model/banks.h"
#include "model/control_text.h"
#include "model/model.h"

namespace qsr {

namespace {

// The dB span of every chart: 18 − (−36) = 54 dB, with grid lines every 6 dB.
constexpr double kTopDb = 18.0;
constexpr double kBottomDb = -36.0;

// Source colours of the graphs, darkened a little where they would be too
// pale on paper (yellow).
QColor PrintColour(int source) {
    // Indexed by source number; any other value prints black.
    switch (source) {
    case 0: return QColor(210, 0, 0);
    case 1: return QColor(200, 150, 0);
    case 2: return QColor(0, 60, 220);
    case 3: return QColor(0, 150, 0);
    default: return QColor(0, 0, 0);
    }
}

QColor ChannelColour(const Model& model, int modix) {
    // Outputs take the colour of their Source control's value; inputs take their position counted
    // from kInputAModix.
    if (IsOutputModix(modix)) return PrintColour(model.modules[modix]->value(ctl::Source));
    return PrintColour(modix - kInputAModix);
}

QString ChannelLabel(const Model& model, int modix) {
    if (IsOutputModix(modix)) {
        // Outputs are numbered from 1 by their offset from kFirstOutputModix. For example,
        // kFirstOutputModix + 2 gives "3 (from …)" with the Source control's text.
        const int j = modix - kFirstOutputModix + 1;
        return QStringLiteral("%1 (from %2)")
            .arg(j)
            .arg(QString::fromStdString(ControlText(model, modix, ctl::Source, model.modules[modix]->value(ctl::Source))));
    }
    return QString::fromStdString(ModuleName(modix));
}

QString Html(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

}  // namespace

QImage RenderResponseChart(const Model& model, const std::vector<int>& modixes, const QString& title, int width,
                           int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // The font scales with the image height, at least 10 px. Example: a height of 330 gives 330 /
    // 26 = 12 px.
    font.setPixelSize(std::max(10, height / 26));
    p.setFont(font);
    const QFontMetrics fm(font);

    // The left margin fits the widest dB label. The bottom margin holds the frequency labels, plus
    // one line for the legend when more than one channel is drawn.
    const int left = fm.horizontalAdvance(QStringLiteral("-36 dB")) + 14;
    const int right = 16;
    const int top = fm.height() * 2 + 6;
    const bool legend = modixes.size() > 1;
    const int bottom = fm.height() * (legend ? 3 : 2) + 8;
    const QRectF plot(left, top, width - left - right, height - top - bottom);
    // Curves are placed by column index, linear across the plot. Grid lines are placed by log
    // frequency, with 20 Hz at the left edge and the last GraphFreq at the right.
    auto xOfColumn = [&](double column) { return plot.left() + column / (kGraphColumns - 1) * plot.width(); };
    auto xOfFreq = [&](double f) {
        return plot.left() + std::log(f / 20.0) / std::log(GraphFreq()[kGraphColumns - 1] / 20.0) * plot.width();
    };
    // Example: 0 dB sits (18 − 0) / 54 = one third of the way down the plot.
    auto yOfDb = [&](double db) { return plot.top() + (kTopDb - db) / (kTopDb - kBottomDb) * plot.height(); };

    p.setPen(Qt::black);
    p.drawText(QRectF(0, 2, width, fm.height() + 2), Qt::AlignHCenter, title);

    // Grid: every 6 dB, and 20, 50, 100 ... 20k Hz with fainter lines between.
    const QPen major(QColor(170, 170, 170), 1);
    const QPen minor(QColor(225, 225, 225), 1);
    // Decades 10 to 10000 times k = 2..10 cover 20 Hz to 100 kHz. Values below 20 or past the last
    // graph frequency are skipped. Only multiples 2, 5 and 10 get labels, so each decade start is
    // drawn once, as k = 10 of the decade below.
    for (double decade = 10; decade <= 10000; decade *= 10)
        for (int k = 2; k <= 10; ++k) {
            const double f = decade * k;
            if (f < 20 || f > GraphFreq()[kGraphColumns - 1]) continue;
            const bool labelled = k == 2 || k == 5 || k == 10;
            p.setPen(labelled ? major : minor);
            const double x = xOfFreq(f);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            if (labelled) {
                p.setPen(Qt::black);
                // Example: 2000 Hz becomes "2k" and 500 Hz stays "500".
                const QString text = f >= 1000 ? QStringLiteral("%1k").arg(f / 1000) : QString::number(f);
                p.drawText(QRectF(x - 40, plot.bottom() + 3, 80, fm.height()), Qt::AlignHCenter, text);
            }
        }
    // Ten lines, from 18 down to −36. The 0 dB line is drawn darker.
    for (double db = kTopDb; db >= kBottomDb; db -= 6) {
        p.setPen(db == 0 ? QPen(QColor(90, 90, 90), 1) : major);
        const double y = yOfDb(db);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, y - fm.height() / 2.0, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 dB").arg(db));
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 3, plot.width(), fm.height()), Qt::AlignRight, QStringLiteral("Hz"));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);

    // Curves, clipped to the plot.
    p.save();
    // Saved and restored around the clip, so the legend outside the plot is not clipped.
    p.setClipRect(plot);
    GraphCurve curve;
    for (int modix : modixes) {
        ChannelResponseDb(model, modix, curve);
        QPainterPath path;
        for (int i = 0; i < kGraphColumns; ++i) {
            // Values far outside the range are held 10 dB past it. The line leaves the frame and
            // is cut by the clip instead of running to far-off coordinates.
            const double db = std::clamp(static_cast<double>(curve[i]), kBottomDb - 10, kTopDb + 10);
            const QPointF pt(xOfColumn(i), yOfDb(db));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        // The pen scales with the height. Example: 330 / 240 = 1.375, so the 1.5 minimum applies.
        p.setPen(QPen(ChannelColour(model, modix), std::max(1.5, height / 240.0)));
        p.drawPath(path);
        // The number box appears only on charts with several channels, and only for outputs.
        if (IsOutputModix(modix) && modixes.size() > 1) {
            // The output's number in the middle of its pass band, as on the Display page.
            const Module& m = *model.modules[modix];
            const int col = std::clamp(OutputLabelColumn(m.value(ctl::HPFreq), m.value(ctl::LPFreq)) + 6, 0,
                                       kGraphColumns - 1);
            // The box sits one text line above the curve at that column and is kept inside the
            // plot. The white fill hides the grid and curves under it.
            const double y = std::clamp(yOfDb(curve[col]) - fm.height(), plot.top(), plot.bottom() - fm.height());
            const QRectF box(xOfColumn(col) - fm.height() / 2.0, y, fm.height(), fm.height());
            p.fillRect(box, Qt::white);
            p.setPen(ChannelColour(model, modix));
            p.drawRect(box);
            p.drawText(box, Qt::AlignCenter, QString::number(modix - kFirstOutputModix + 1));
        }
    }
    p.restore();

    // Legend below the frequency labels.
    double x = plot.left();
    // The legend row is two text lines below the plot, under the frequency labels. Each item is an
    // 18 px swatch, a 4 px gap, the label and 16 px more, laid left to right without wrapping.
    const double y = plot.bottom() + fm.height() * 2 + 2;
    if (legend)
        for (int modix : modixes) {
            const QString label = ChannelLabel(model, modix);
            p.setPen(QPen(ChannelColour(model, modix), 3));
            p.drawLine(QPointF(x, y + fm.height() / 2.0), QPointF(x + 18, y + fm.height() / 2.0));
            p.setPen(Qt::black);
            p.drawText(QPointF(x + 22, y + fm.ascent()), label);
            x += 22 + fm.horizontalAdvance(label) + 16;
        }
    return image;
}

QString SettingsReportHtml(const SettingsReport& report, const QString& generated) {
    QString h;
    h += QStringLiteral("<html><body>");
    h += QStringLiteral("<h1 style='font-size:16pt'>%1</h1>").arg(Html(report.title));
    h += QStringLiteral("<table cellspacing='0' cellpadding='1'>");
    for (const auto& [key, value] : report.facts)
        h += QStringLiteral("<tr><td width='110'><b>%1</b></td><td>%2</td></tr>").arg(Html(key), Html(value));
    h += QStringLiteral("<tr><td><b>Written</b></td><td>%1</td></tr></table>").arg(generated.toHtmlEscaped());

    h += QStringLiteral("<h2 style='font-size:12pt'>Responses</h2>"
                        "<p><img src='report://display' width='640'></p>"
                        "<p><img src='report://inputs' width='640'></p>");

    for (const ReportTable& t : report.tables) {
        h += QStringLiteral("<h2 style='font-size:12pt'>%1</h2>").arg(Html(t.title));
        h += QStringLiteral("<table border='1' cellspacing='0' cellpadding='2' width='100%' "
                            "style='border-collapse:collapse; border-color:#999999; font-size:7.5pt'>");
        h += QStringLiteral("<thead><tr style='background-color:#d8d8d8'>");
        for (const std::string& c : t.columns) h += QStringLiteral("<th align='left'>%1</th>").arg(Html(c));
        h += QStringLiteral("</tr></thead>");
        for (const auto& row : t.rows) {
            // A row with a single cell is a section heading spanning every column of the table.
            if (row.size() == 1) {
                h += QStringLiteral("<tr style='background-color:#eeeeee'><td colspan='%1'><b>%2</b></td></tr>")
                         .arg(t.columns.size())
                         .arg(Html(row[0]));
                continue;
            }
            h += QStringLiteral("<tr>");
            for (const std::string& cell : row) h += QStringLiteral("<td>%1</td>").arg(Html(cell));
            h += QStringLiteral("</tr>");
        }
        h += QStringLiteral("</table>");
    }

    h += QStringLiteral("<h2 style='font-size:12pt'>Output responses (EQ and crossover)</h2>"
                        "<table cellspacing='4' cellpadding='0'>");
    for (int r = 0; r < 3; ++r) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < 2; ++c)
            h += QStringLiteral("<td><img src='report://output%1' width='316'></td>").arg(r * 2 + c + 1);
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table></body></html>");
    return h;
}

// Returns an empty string on success, or the reason the file could not be written.
QString WriteSettingsReportPdf(const Model& model, const Banks& banks, const ReportSource& source,
                               const QString& path) {
    const SettingsReport report = BuildSettingsReport(model, banks, source);

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8.5);
    doc.setDefaultFont(font);
    std::vector<int> outputs;
    for (int j = 0; j < kOutputCount; ++j) outputs.push_back(kFirstOutputModix + j);
    std::vector<int> inputs;
    for (int i = 0; i < kInputCount; ++i) inputs.push_back(kInputAModix + i);
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("report://display")),
                    RenderResponseChart(model, outputs, QStringLiteral("Outputs: EQ and crossover")));
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("report://inputs")),
                    RenderResponseChart(model, inputs, QStringLiteral("Inputs: EQ")));
    for (int j = 0; j < kOutputCount; ++j) {
        const int modix = kFirstOutputModix + j;
        // Each output gets its own 632 × 330 chart. It has a single channel, so it has no legend
        // and no number box.
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("report://output%1").arg(j + 1)),
                        RenderResponseChart(model, {modix}, QStringLiteral("Output ") + ChannelLabel(model, modix),
                                            632, 330));
    }
    doc.setHtml(SettingsReportHtml(report, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    {
        // The writer lives in its own scope, so it is gone before commit and nothing reaches the
        // file after it.
        QPdfWriter writer(&file);
        writer.setTitle(QString::fromStdString(report.title));
        writer.setCreator(QStringLiteral("QSR4800 Remote"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Rendered at 300 dpi on an A4 page.
        writer.setResolution(300);
        doc.print(&writer);
    }
    if (!file.commit()) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace qsr
