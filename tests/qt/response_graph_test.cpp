// The Display page graph: curve and number-box colours follow each output's
// source, number boxes sit where the pass band's middle says (also at the
// right edge), and the frame leaves room for its labels.
#include <QApplication>
#include <QFontMetrics>
#include <QtTest>

#include "model/model.h"
#include "widgets/response_graph.h"

using namespace qsr;

namespace {

// Output j (1..6) passes its own octave-wide band with steep filters, so
// that each curve stands alone at 0 dB over its band and far below the
// graph elsewhere.
void separateOutputs(Model& model) {
    for (int j = 0; j < kOutputCount; ++j) {
        Module& out = model.output(j);
        out.control(ctl::HPType).SetQuiet(kButterworth48, 0);
        out.control(ctl::LPType).SetQuiet(kButterworth48, 0);
        out.control(ctl::HPFreq).SetQuiet(10 + 50 * j, 0);
        out.control(ctl::LPFreq).SetQuiet(50 + 50 * j, 0);
        out.control(ctl::EqOn).SetQuiet(0, 0);
    }
}

QColor pixel(const QImage& img, int x, int y) { return QColor::fromRgb(img.pixel(x, y)); }

}  // namespace

class ResponseGraphTest : public QObject {
    Q_OBJECT

private slots:
    void curvesAndBoxesTakeTheSourceColour();
    void labelPlacement_data();
    void labelPlacement();
    void labelAtTheRightEdge();
    void frameFitsItsLabels();
};

void ResponseGraphTest::curvesAndBoxesTakeTheSourceColour() {
    Model model;
    separateOutputs(model);
    const int sources[kOutputCount] = {0, 1, 2, 3, 3, 0};  // A, B, C, Sum, Sum, A
    for (int j = 0; j < kOutputCount; ++j) model.output(j).control(ctl::Source).SetQuiet(sources[j], 0);

    ChartDisplay chart;
    chart.setModel(&model);
    const QImage img = chart.renderImage();
    QCOMPARE(img.size(), QSize(390, 177));
    const QColor window = chart.windowColour();
    const QColor expected[4] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 128, 0)};

    for (int j = 1; j <= kOutputCount; ++j) {
        const Module& out = model.output(j - 1);
        const GraphRows& rows = chart.lastRows().rows[j - 1];
        const QColor colour = expected[sources[j - 1]];
        const auto place = ChartDisplay::LabelPlacement(out.value(ctl::HPFreq), out.value(ctl::LPFreq), rows, j);

        // The curve, near 0 dB in the pass band beyond the number box.
        const int col = place.x0 + 16;
        QVERIFY2(rows[col] >= 86 && rows[col] <= 92, qPrintable(QString::number(rows[col])));
        QCOMPARE(pixel(img, col, rows[col]), colour);
        // Far outside the pass band the curve lies below the graph.
        QCOMPARE(rows[(place.x0 + 200) % 390], 178);

        // The box: frame in the source colour, filled with the window colour
        // over the curve it was drawn on.
        QCOMPARE(pixel(img, place.left, place.top + 7), colour);
        QCOMPARE(pixel(img, place.left + 14, place.top + 7), colour);
        QCOMPARE(pixel(img, place.left + 7, place.top), colour);
        QCOMPARE(pixel(img, place.left + 1, place.top + 1), window);
        QCOMPARE(pixel(img, place.left + 13, place.top + 13), window);
        // The number is written in the source colour inside the box.
        int digitPixels = 0;
        for (int y = place.top + 1; y < place.top + 14; ++y)
            for (int x = place.left + 1; x < place.left + 14; ++x) digitPixels += pixel(img, x, y) == colour;
        QVERIFY2(digitPixels >= 4, qPrintable(QStringLiteral("output %1").arg(j)));
    }

    // The curves come from the model at paint time.
    model.output(0).control(ctl::Source).SetQuiet(2, 0);
    const QImage again = chart.renderImage();
    const auto& rows1 = chart.lastRows().rows[0];
    const int x0 = OutputLabelColumn(model.output(0).value(ctl::HPFreq), model.output(0).value(ctl::LPFreq));
    QCOMPARE(pixel(again, x0 + 16, rows1[x0 + 16]), QColor(0, 0, 255));

    // Drawn at twice the pixel density the curve lands on the doubled grid.
    const QImage sharp = chart.renderImage(2.0);
    QCOMPARE(sharp.size(), QSize(780, 354));
    QCOMPARE(pixel(sharp, 2 * (x0 + 16), 2 * rows1[x0 + 16]), QColor(0, 0, 255));

    // Without a model the graph is empty.
    ChartDisplay empty;
    const QImage blank = empty.renderImage();
    QCOMPARE(pixel(blank, 200, 88), empty.windowColour());
}

void ResponseGraphTest::labelPlacement_data() {
    QTest::addColumn<int>("hp");
    QTest::addColumn<int>("lp");
    QTest::addColumn<int>("row");  // the curve's row everywhere
    QTest::addColumn<int>("j");
    QTest::addColumn<int>("x0");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");

    // Middle of 100..200 is column 182; the box goes 7 - j up and left.
    QTest::newRow("output 1") << 100 << 200 << 88 << 1 << 176 << 170 << 74;
    QTest::newRow("output 6") << 100 << 200 << 88 << 6 << 176 << 175 << 79;
    // Both corners at 20 kHz: "the 375 case".
    QTest::newRow("20k output 1") << 320 << 320 << 88 << 1 << 375 << 369 << 74;
    QTest::newRow("20k output 4") << 320 << 320 << 88 << 4 << 375 << 372 << 77;
    QTest::newRow("20k output 6") << 320 << 320 << 88 << 6 << 375 << 374 << 79;
    // Near the left edge and above the graph both are clamped at 0.
    QTest::newRow("20 Hz") << 0 << 0 << 88 << 1 << 0 << 0 << 74;
    QTest::newRow("above") << 0 << 10 << -1 << 2 << 0 << 0 << 0;
    // The box one column short of the edge is not moved to 375; over a
    // curve below the graph the box stays whole inside it (177 - 15).
    QTest::newRow("edge 374 below") << 305 << 320 << 178 << 6 << 374 << 373 << 162;
    QTest::newRow("low curve") << 100 << 200 << 170 << 1 << 176 << 170 << 156;
}

void ResponseGraphTest::labelPlacement() {
    QFETCH(int, hp);
    QFETCH(int, lp);
    QFETCH(int, row);
    QFETCH(int, j);
    QFETCH(int, x0);
    QFETCH(int, left);
    QFETCH(int, top);
    GraphRows rows;
    rows.fill(row);
    const auto place = ChartDisplay::LabelPlacement(hp, lp, rows, j);
    QCOMPARE(place.x0, x0);
    QCOMPARE(place.left, left);
    QCOMPARE(place.top, top);
}

void ResponseGraphTest::labelAtTheRightEdge() {
    // Output 3 with both corners at 20 kHz: its box stands at the right edge,
    // drawn whole inside the graph.
    Model model;
    separateOutputs(model);
    Module& out3 = model.output(2);
    out3.control(ctl::HPFreq).SetQuiet(320, 0);
    out3.control(ctl::LPFreq).SetQuiet(320, 0);
    out3.control(ctl::HPType).SetQuiet(kButterworth12, 0);
    out3.control(ctl::LPType).SetQuiet(kButterworth12, 0);
    out3.control(ctl::Source).SetQuiet(3, 0);  // Sum: green
    model.output(5).control(ctl::LPFreq).SetQuiet(270, 0);  // keep output 6 clear of the box

    ChartDisplay chart;
    chart.setModel(&model);
    const QImage img = chart.renderImage();
    const GraphRows& rows = chart.lastRows().rows[2];
    const auto place = ChartDisplay::LabelPlacement(320, 320, rows, 3);
    QCOMPARE(place.x0, 375);
    QCOMPARE(place.left, 371);
    QVERIFY(place.top > 0 && place.top + 15 <= 177);
    const QColor green(0, 128, 0);
    for (int y = place.top; y < place.top + 15; ++y) {
        QCOMPARE(pixel(img, 371, y), green);
        QCOMPARE(pixel(img, 385, y), green);
    }
    QCOMPARE(pixel(img, 378, place.top), green);
    QCOMPARE(pixel(img, 378, place.top + 14), green);
}

void ResponseGraphTest::frameFitsItsLabels() {
    for (int pointSize : {8, 14}) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        ResponseGraphFrame frame(new ChartDisplay);
        frame.setFont(font);
        frame.resize(frame.sizeHint());
        const QFontMetrics fm(font);
        const QPoint o = frame.graphOrigin();
        QCOMPARE(frame.graph()->geometry(), QRect(o, QSize(390, 177)));
        // "15" is centred on row -2, the frequency labels sit below the box,
        // "-15" and "1.25k" end inside the frame.
        QVERIFY(o.y() - 2 - fm.height() / 2 >= 0);
        QVERIFY(o.y() + 177 + 3 + fm.height() <= frame.height());
        QVERIFY(o.x() + 390 + 5 + fm.horizontalAdvance(QStringLiteral("-15")) <= frame.width());
        QVERIFY(o.x() >= 0);
    }
}

QTEST_MAIN(ResponseGraphTest)
#include "response_graph_test.moc"
