// Measurements on the graphs: loading through the menu's hook (good and bad
// files), colours, removal, per-channel memory, the applied curve following
// the EQ, and the overlay's pixels on the three graphs.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <set>

#include "editors/measurement_store.h"
#include "editors/response.h"
#include "model/model.h"
#include "model/ports.h"
#include "model/screens.h"
#include "ui/measurement_menu.h"
#include "ui/pages/eq_page.h"
#include "ui/strips.h"
#include "widgets/measurement_overlay.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

#include "page_rig.h"

using namespace qsr;

namespace {

struct Fixture : PageRig {
    EqPage* page = nullptr;
    CrossoverGraph* xover = nullptr;
    ChartDisplay* display = nullptr;
    QMenu* menu = nullptr;
    ScriptedPrompter prompter;
    MeasurementMenu* measurements = nullptr;
    QTemporaryDir dir;
    QString nextFile;

    explicit Fixture(int channel = 0) {
        page = new EqPage(&window, model, screens, strips);
        xover = new CrossoverGraph(&window);
        xover->setModel(&model);
        display = new ChartDisplay(&window);
        display->setModel(&model);
        model.ProcessChanges();
        strips->selectedChannel = channel;
        page->onShown();
        model.ProcessChanges();
        menu = new QMenu(&window);
        measurements = new MeasurementMenu(menu, model, prompter, &window);
        measurements->channel = [this] { return page->Modix(); };
        measurements->chooseFile = [this] { return nextFile; };
        measurements->addGraph(page->ChartEq);
        measurements->addGraph(xover);
        measurements->addGraph(display);
    }
    QString write(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    // Loads through the menu item, as a user does.
    void load(const QString& path) {
        nextFile = path;
        measurements->LoadMeasurement->trigger();
    }
    const std::vector<StoredMeasurement>& list() const { return measurements->store().Of(page->Modix()); }
    void set(int mcix, int v) {
        model.modules[page->Modix()]->control(mcix).SetValue(v, REASON_MODEL);
        model.ProcessChanges();
    }
};

// Rows of column x in the colour.
std::vector<int> RowsOf(const QImage& image, int x, const QColor& colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour) rows.push_back(y);
    return rows;
}

int PixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += static_cast<int>(RowsOf(image, x, colour).size());
    return n;
}

// The first column at or above a frequency.
int ColumnOf(float hz) {
    const auto& axis = GraphFreq();
    return static_cast<int>(std::lower_bound(axis.begin(), axis.end(), hz) - axis.begin());
}

}  // namespace

class MeasurementOverlayTest : public QObject {
    Q_OBJECT
private slots:
    void loadsGoodFilesAndSaysWhyBadOnesFail();
    void severalMeasurementsTheirColoursAndRemoval();
    void eachChannelKeepsItsOwn();
    void appliedCurveFollowsTheEq();
    void overlayPixelsOnEveryGraph();
};

void MeasurementOverlayTest::loadsGoodFilesAndSaysWhyBadOnesFail() {
    struct Case {
        const char* name;
        QByteArray text;
        int line;  // 0: loads; -1: fails without a line; else the line named
    };
    const Case cases[] = {
        {"good.txt", "* exported\n20 -1 10\n200 0 0\n2000 1 -10\n", 0},
        {"good.csv", "Freq,SPL\n20,-1\n20000,-1\n", 0},
        {"backwards.txt", "# x\n100 0\n90 0\n", 3},
        {"letters.txt", "20 0\n40 zero\n", 2},
        {"one-point.txt", "100 0\n", -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.load(f.write(c.name, c.text));
        if (c.line == 0) {
            QVERIFY2(f.prompter.asked.empty(), c.name);
            QCOMPARE(f.list().size(), size_t{1});
            QCOMPARE(QString::fromStdString(f.list()[0].name), QString(c.name));
            continue;
        }
        QVERIFY2(f.list().empty(), c.name);
        QCOMPARE(f.prompter.asked.size(), size_t{1});
        const QString text = QString::fromStdString(f.prompter.asked[0].text);
        QVERIFY2(text.contains(c.name), qPrintable(text));
        if (c.line > 0) QVERIFY2(text.contains(QStringLiteral("Line %1:").arg(c.line)), qPrintable(text));
        QCOMPARE(f.prompter.asked[0].severity, Severity::Error);
    }
    // A file that is not there is said too, and a cancelled dialog does nothing.
    Fixture f;
    f.load(f.dir.filePath("missing.txt"));
    QCOMPARE(f.prompter.asked.size(), size_t{1});
    f.load(QString());
    QCOMPARE(f.prompter.asked.size(), size_t{1});
    QVERIFY(f.list().empty());
}

void MeasurementOverlayTest::severalMeasurementsTheirColoursAndRemoval() {
    Fixture f;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) f.load(f.write(name, "20 -1\n20000 -1\n"));
    QCOMPARE(f.list().size(), size_t{3});
    std::set<QRgb> colours;
    for (const auto& s : f.list()) {
        const QColor c = OverlayColour(s.colour);
        for (int src = 0; src < 4; ++src) QVERIFY(c != SourceColour(src));
        colours.insert(c.rgb());
    }
    QCOMPARE(colours.size(), size_t{3});

    // The Remove list names them in load order; picking one removes it.
    emit f.menu->aboutToShow();
    QList<QAction*> items = f.measurements->RemoveMenu->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[1]->text(), QStringLiteral("b.txt"));
    items[1]->trigger();
    QCOMPARE(f.list().size(), size_t{2});
    QCOMPARE(f.list()[1].name, std::string("c.txt"));
    emit f.menu->aboutToShow();
    QCOMPARE(f.measurements->RemoveMenu->actions().size(), 2);

    // Remove All empties the channel; the items go grey.
    QVERIFY(f.measurements->RemoveAllItem->isEnabled());
    f.measurements->RemoveAllItem->trigger();
    QVERIFY(f.list().empty());
    QVERIFY(!f.measurements->RemoveAllItem->isEnabled());
    QVERIFY(!f.measurements->RemoveMenu->isEnabled());
    QCOMPARE(PixelsOf(f.page->ChartEq->renderImage(), OverlayColour(0)), 0);
}

void MeasurementOverlayTest::eachChannelKeepsItsOwn() {
    Fixture f(0);  // input A
    f.load(f.write("a.txt", "20 -1\n20000 -1\n"));
    f.page->SelectChannel(4);  // output 1
    QCOMPARE(f.page->Modix(), kFirstOutputModix);
    QVERIFY(f.list().empty());
    emit f.menu->aboutToShow();
    QCOMPARE(f.measurements->ChannelItem->text(), QStringLiteral("Channel: Output 1"));
    QVERIFY(!f.measurements->RemoveAllItem->isEnabled());
    f.load(f.write("o1.txt", "20 -2\n20000 -2\n"));
    f.measurements->RemoveAllItem->trigger();  // output 1's only
    f.load(f.write("o1b.txt", "20 -2\n20000 -2\n"));

    f.page->SelectChannel(0);
    QCOMPARE(f.list().size(), size_t{1});
    QCOMPARE(f.list()[0].name, std::string("a.txt"));
    emit f.menu->aboutToShow();
    QCOMPARE(f.measurements->ChannelItem->text(), QStringLiteral("Channel: Input A"));
    // The EQ graph draws the shown channel's measurement only.
    const QImage img = f.page->ChartEq->renderImage();
    QVERIFY(PixelsOf(img, OverlayColour(f.list()[0].colour)) > 0);
    const int other = f.measurements->store().Of(kFirstOutputModix)[0].colour;
    QCOMPARE(PixelsOf(img, OverlayColour(other)), 0);
}

void MeasurementOverlayTest::appliedCurveFollowsTheEq() {
    Fixture f(4);  // output 1: its crossover is applied too, so switch it off
    f.set(ctl::HPType, kFilterOff);
    f.set(ctl::LPType, kFilterOff);
    f.set(ctl::EqOn, 1);
    f.load(f.write("flat.txt", "20 -3\n20000 -3\n"));
    const QColor colour = OverlayColour(f.list()[0].colour);
    const int column = FrequencyIndexColumn(f.model.value(f.page->Modix(), ctl::BandFreq(0)));
    // Whether the overlay has a pixel within a row of `row` in that column.
    auto near = [&](int row) {
        for (int y : RowsOf(f.page->ChartEq->renderImage(), column, colour))
            if (std::abs(y - row) <= 1) return true;
        return false;
    };
    const int flatRow = kGraphZeroRow + 18;  // -3 dB at 6 rows per dB
    QVERIFY(near(flatRow));

    struct Step {
        bool applied;
        int gain;      // gain index of band 1
        int expected;  // row of the overlay at the band's column
        int absent;    // a row where nothing may be drawn
    };
    const Step steps[] = {
        {false, 210, flatRow, flatRow - 36},  // as measured: the EQ does not move it
        {true, 210, flatRow - 36, flatRow - 18},  // +6 dB on top of -3 dB
        {true, 120, flatRow + 18, flatRow - 36},  // -3 dB
        {true, 150, flatRow, flatRow + 18},       // flat band
    };
    for (const Step& s : steps) {
        f.measurements->ShowApplied->setChecked(s.applied);
        f.page->ApplyGain(s.gain);
        f.model.ProcessChanges();
        QCOMPARE(f.measurements->store().showApplied, s.applied);
        QVERIFY2(near(s.expected), qPrintable(QStringLiteral("gain %1: no curve at row %2").arg(s.gain).arg(s.expected)));
        QVERIFY2(!near(s.absent), qPrintable(QStringLiteral("gain %1: a curve at row %2").arg(s.gain).arg(s.absent)));
    }
    // Switching the EQ off takes its part out of the applied curve.
    f.page->ApplyGain(210);
    f.set(ctl::EqOn, 0);
    QVERIFY(near(flatRow));
    QVERIFY(!near(flatRow - 36));
}

void MeasurementOverlayTest::overlayPixelsOnEveryGraph() {
    // A flat measurement from 100 Hz to 1 kHz on output 1, shown on each graph
    // at its own scale, with gaps outside the measured range; a level far off
    // the scale is clipped away, not drawn along the edge.
    struct Case {
        const char* graph;
        double db;
        int row;  // expected row; -1: nothing inside the box
    };
    const Case cases[] = {
        {"eq", -5.0, kGraphZeroRow + 30},
        {"xover", -6.0, kGraphZeroRow + 47},  // 48 rows per 6.02 dB
        {"display", 5.0, kGraphZeroRow - 30},
        {"eq", 40.0, -1},
        {"xover", -60.0, -1},
    };
    for (const Case& c : cases) {
        Fixture f(4);
        f.load(f.write("m.txt", QStringLiteral("100 %1\n1000 %1\n").arg(c.db).toLatin1()));
        QCOMPARE(f.list().size(), size_t{1});
        ResponseGraph* g = QString(c.graph) == "eq" ? static_cast<ResponseGraph*>(f.page->ChartEq)
                           : QString(c.graph) == "xover" ? static_cast<ResponseGraph*>(f.xover)
                                                         : static_cast<ResponseGraph*>(f.display);
        const QImage img = g->renderImage();
        const QColor colour = OverlayColour(f.list()[0].colour);
        if (c.row < 0) {
            QCOMPARE(PixelsOf(img, colour), 0);
            continue;
        }
        for (int x : {ColumnOf(150.0f), ColumnOf(400.0f), ColumnOf(900.0f)}) {
            const std::vector<int> rows = RowsOf(img, x, colour);
            QVERIFY2(!rows.empty() && std::abs(rows.front() - c.row) <= 1,
                     qPrintable(QStringLiteral("%1 column %2: row %3").arg(c.graph).arg(x).arg(rows.empty() ? -1 : rows.front())));
        }
        for (int x : {ColumnOf(50.0f), ColumnOf(2000.0f), kGraphWidth - 1})
            QVERIFY2(RowsOf(img, x, colour).empty(), qPrintable(QStringLiteral("%1 column %2").arg(c.graph).arg(x)));
    }
}

QTEST_MAIN(MeasurementOverlayTest)
#include "measurement_overlay_test.moc"
