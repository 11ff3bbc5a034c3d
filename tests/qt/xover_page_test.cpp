// X-Over page: the handles of the selected output's source group, drags in
// both directions with clamping, typed and spun frequencies, incoming values,
// the number boxes of the graph and the lists.

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QtTest>

#include "editors/response.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/pages/xover_page.h"
#include "ui/strips.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

#include "page_rig.h"

using namespace qsr;

namespace {

using Sources = std::array<int, 6>;
// The fixture's default routing: every output takes source 0, the source the data rows below call
// A.
constexpr Sources kAllA = {0, 0, 0, 0, 0, 0};

// Builds an X-Over page on the rig's window and gives output o source sources[o], high-pass index
// 20 + 40·o and low-pass index 60 + 40·o; output 2, say, gets 100 and 140. Changes are processed
// before the page is shown and once more after onShown, so every test starts from settled values
// with output 0 selected.
struct Fixture : PageRig {
    XOverPage* page = nullptr;
    explicit Fixture(const Sources& sources = kAllA) {
        page = new XOverPage(&window, model, screens, strips);
        for (int o = 0; o < 6; ++o) {
            Module& out = model.output(o);
            out.control(ctl::Source).SetValue(sources[static_cast<size_t>(o)], REASON_MODEL);
            // Output o's low-pass index equals output o+1's high-pass index (60 for outputs 0 and
            // 1), the pair the crossover-link test relies on.
            out.control(ctl::HPFreq).SetValue(20 + 40 * o, REASON_MODEL);
            out.control(ctl::LPFreq).SetValue(60 + 40 * o, REASON_MODEL);
        }
        model.ProcessChanges();
        page->onShown();
        model.ProcessChanges();
    }

    // A mouse event on handle k at a point of the graph (graph coordinates).
    void mouse(int k, QEvent::Type type, QPoint graphPoint, Qt::MouseButton button = Qt::LeftButton) {
        // SendHandleMouse is given handle k's widget and the graph origin, so the point can be
        // written in graph coordinates, as HandleGraphPos returns them.
        SendHandleMouse(page->Handle(k), page->GraphOrigin(), type, graphPoint, button);
    }
    // HandleGraphPos puts the handle's left edge five columns before the frequency's column, so
    // the x of this point is the frequency's own column.
    QPoint centre(int k) { return page->HandleGraphPos(k) + QPoint(5, 5); }
    // One press, one move and one release; the value is read after ProcessChanges so any queued
    // change has been applied.
    void drag(int k, QPoint to) {
        mouse(k, QEvent::MouseButtonPress, centre(k));
        mouse(k, QEvent::MouseMove, to);
        mouse(k, QEvent::MouseButtonRelease, to);
        model.ProcessChanges();
    }
    void type(QLineEdit* e, const QString& text) {
        TypeInto(e, text);
        model.ProcessChanges();
    }
};

}  // namespace

// Each *_data slot supplies the rows its test slot is run with, one run per row.
class XOverPageTest : public QObject {
    Q_OBJECT
private slots:
    void handlesOfTheSourceGroup_data();
    void handlesOfTheSourceGroup();
    void dragsClampAtTheGraphEnds_data();
    void dragsClampAtTheGraphEnds();
    void dragSelectsTheHandlesOutput();
    void typedAndSpunFrequencies_data();
    void typedAndSpunFrequencies();
    void incomingValuesMoveHandlesAndTexts();
    void labelPlacement_data();
    void labelPlacement();
    void graphDrawsTheGroupAndBoxesTheSelected();
    void listsAndLink();
    void routingChangeRegroups();
};

void XOverPageTest::handlesOfTheSourceGroup_data() {
    QTest::addColumn<QList<int>>("sources");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("tops");  // per output, graph coordinates; -1 hidden
    // Shown handles' tops are spaced 30 apart and centred on 78: six outputs give 3 to 153, three
    // give 48 to 108, one alone gives 78.
    QTest::newRow("all from A") << QList<int>{0, 0, 0, 0, 0, 0} << 0 << QList<int>{3, 33, 63, 93, 123, 153};
    QTest::newRow("A and B, A selected") << QList<int>{0, 0, 0, 1, 1, 1} << 1 << QList<int>{48, 78, 108, -1, -1, -1};
    QTest::newRow("B selected") << QList<int>{0, 1, 0, 1, 0, 1} << 3 << QList<int>{-1, 48, -1, 78, -1, 108};
    QTest::newRow("alone on Sum") << QList<int>{0, 0, 0, 0, 3, 0} << 4 << QList<int>{-1, -1, -1, -1, 78, -1};
}

// Only the selected output's source group is shown; each handle sits at its frequency's column and
// its output's row, only the selected output's handles are opaque, and all take the selected
// output's source colour.
void XOverPageTest::handlesOfTheSourceGroup() {
    QFETCH(QList<int>, sources);
    QFETCH(int, selected);
    QFETCH(QList<int>, tops);
    // Fixture takes a std::array, so the row's QList is copied into one.
    Sources s{};
    for (int o = 0; o < 6; ++o) s[static_cast<size_t>(o)] = sources[o];
    Fixture f(s);
    f.page->SelectOutput(selected, XOverPage::kLowPass);
    for (int o = 0; o < 6; ++o) {
        for (int side : {XOverPage::kHighPass, XOverPage::kLowPass}) {
            const int k = XOverPage::HandleIndex(o, side);
            GraphHandle* h = f.page->Handle(k);
            QCOMPARE(h->isHidden(), tops[o] < 0);
            if (tops[o] < 0) continue;
            // Side 0 is the high-pass here. The tests below write output modules as plain numbers,
            // 5 for output 0 up to 10 for output 5.
            const int index = f.model.value(kFirstOutputModix + o, side == 0 ? ctl::HPFreq : ctl::LPFreq);
            QCOMPARE(f.page->HandleGraphPos(k), QPoint(FrequencyIndexColumn(index) - 5, tops[o]));
            QCOMPARE(h->opaque(), o == selected);
            QCOMPARE(h->colour(), SourceColour(sources[selected]));
            // Hit-testing: the handle is what lies under its centre.
            QCOMPARE(f.page->XOGraphFrame->childAt(f.page->GraphOrigin() + f.centre(k)), static_cast<QWidget*>(h));
        }
    }
    // drawnOutputs stays 0 until renderImage has painted; it then holds one bit per drawn output.
    QCOMPARE(f.page->XOGraph->drawnOutputs(), 0u);  // not painted yet
    f.page->XOGraph->renderImage();
    unsigned drawn = 0;
    for (int o = 0; o < 6; ++o)
        if (tops[o] >= 0) drawn |= 1u << o;
    QCOMPARE(f.page->XOGraph->drawnOutputs(), drawn);
    // The strip selector checked is number 4 + selected, so the strips follow SelectOutput.
    QVERIFY(f.strips->Selector(4 + selected)->isChecked());
}

// Columns outside the graph clamp the index to 0 or 320, and the row is ignored. Handle 6 is
// output index 3's high-pass, which the row name and tooltip call output 4.
void XOverPageTest::dragsClampAtTheGraphEnds_data() {
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("index");
    QTest::newRow("HP to the left of the graph") << 0 << -40 << 10 << 0;
    QTest::newRow("HP to the right of the graph") << 0 << 450 << 90 << 320;
    QTest::newRow("LP to the right") << 1 << 389 << 0 << 320;
    QTest::newRow("LP left, vertical moves ignored") << 1 << 130 << 170 << 106;
    QTest::newRow("output 4 HP into the middle") << 6 << 219 << 50 << 180;
}

// The drag's result must reach the model, the page's cached index, the handle's position, the
// frequency box and the handle's tooltip alike.
void XOverPageTest::dragsClampAtTheGraphEnds() {
    QFETCH(int, handle);
    QFETCH(int, toColumn);
    QFETCH(int, toRow);
    QFETCH(int, index);
    Fixture f;
    const int output = handle / 2;
    const int mcix = handle % 2 == 0 ? ctl::HPFreq : ctl::LPFreq;
    f.drag(handle, QPoint(toColumn, toRow));
    QCOMPARE(f.model.value(kFirstOutputModix + output, mcix), index);
    QCOMPARE(f.page->XoFreqIndex[static_cast<size_t>(output)][static_cast<size_t>(handle % 2)], index);
    QCOMPARE(f.page->HandleGraphPos(handle).x(), FrequencyIndexColumn(index) - 5);
    // The press selected the dragged handle's output, so the boxes show its frequencies rather
    // than output 0's.
    QLineEdit* edit = handle % 2 == 0 ? f.page->HPFreqEdit : f.page->LPFreqEdit;
    QCOMPARE(edit->text(), QString::fromStdString(FrequencyText(index)));
    // The tooltip numbers outputs from 1: handle 6 reads "Output 4 high-pass: " followed by the
    // frequency text.
    QCOMPARE(f.page->Handle(handle)->toolTipText(),
             QStringLiteral("Output %1 %2: ").arg(output + 1).arg(handle % 2 == 0 ? "high-pass" : "low-pass") +
                 QString::fromStdString(FrequencyText(index)));
    QVERIFY(!f.page->XoDragging);
}

// A left press on a handle selects its output and side and starts a drag; moves write to the model
// at once, and after the release moves are ignored.
void XOverPageTest::dragSelectsTheHandlesOutput() {
    Fixture f;
    QCOMPARE(f.page->CurrentOutput(), 0);
    // A right click does nothing; a left press selects output 3's high-pass.
    f.mouse(4, QEvent::MouseButtonPress, f.centre(4), Qt::RightButton);
    QCOMPARE(f.page->CurrentOutput(), 0);
    f.mouse(4, QEvent::MouseButtonPress, f.centre(4));
    QCOMPARE(f.page->CurrentOutput(), 2);
    QCOMPARE(f.page->CurrentHandle, int(XOverPage::kHighPass));
    QVERIFY(f.page->XoDragging);
    QVERIFY(f.page->Handle(4)->opaque() && f.page->Handle(5)->opaque());
    QVERIFY(!f.page->Handle(0)->opaque());
    QVERIFY(f.strips->Selector(6)->isChecked());
    QCOMPARE(f.screens[SCREEN_XOVER].Find("HPType")->BoundModix(), kFirstOutputModix + 2);
    // Moves follow the pointer step by step, each to the model.
    for (int col : {150, 160, 40}) {
        f.mouse(4, QEvent::MouseMove, QPoint(col, 60));
        // No ProcessChanges runs here: the move event itself has to leave the value in the model.
        QCOMPARE(f.model.value(7, ctl::HPFreq), ColumnFrequencyIndex(col));
    }
    f.mouse(4, QEvent::MouseButtonRelease, QPoint(40, 60));
    QVERIFY(!f.page->XoDragging);
    // With the drag ended, this move leaves the index at column 40's.
    f.mouse(4, QEvent::MouseMove, QPoint(300, 60));
    QCOMPARE(f.model.value(7, ctl::HPFreq), ColumnFrequencyIndex(40));
}

// The text goes into output 0's LP box; entries beyond the scale clamp to 0 or 320, and one that
// does not parse leaves the value as it was.
void XOverPageTest::typedAndSpunFrequencies_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");  // -1: unchanged
    QTest::newRow("2 kHz") << "2 kHz" << FrequencyScale::Nearest(2000.0);
    QTest::newRow("2,5 kHz") << "2,5 kHz" << FrequencyScale::Nearest(2500.0);
    QTest::newRow("Hz unit") << "100 Hz" << FrequencyScale::Nearest(100.0);
    // With no unit the number is read as hertz; 15 Hz lies below the scale's first step, so index
    // 0.
    QTest::newRow("no unit, below 20 Hz") << "15" << 0;
    QTest::newRow("19500 Hz") << "19500 Hz" << FrequencyScale::Nearest(19500.0);
    QTest::newRow("above 20 kHz") << "50 kHz" << 320;
    QTest::newRow("2k as the axis writes it") << "2k" << 212;
    QTest::newRow("2kk is not a number") << "2kk" << -1;
}

// Typing must report no errors; a rejected entry restores the box to the value in effect, and an
// accepted one moves the handle and is then stepped by the spin arrows.
void XOverPageTest::typedAndSpunFrequencies() {
    QFETCH(QString, typed);
    QFETCH(int, index);
    Fixture f;
    const int before = f.model.value(5, ctl::LPFreq);
    f.type(f.page->LPFreqEdit, typed);
    QVERIFY(f.errors.isEmpty());
    if (index < 0) {
        QCOMPARE(f.model.value(5, ctl::LPFreq), before);
        // The box shows the frequency in effect again.
        QCOMPARE(f.page->LPFreqEdit->text(), QString::fromStdString(FrequencyText(before)));
        return;
    }
    QCOMPARE(f.model.value(5, ctl::LPFreq), index);
    QCOMPARE(f.page->LPFreqEdit->text(), QString::fromStdString(FrequencyText(index)));
    QCOMPARE(f.page->HandleGraphPos(1).x(), FrequencyIndexColumn(index) - 5);
    // The spin arrows step from there and stop at the ends.
    f.page->LPFreqSpin->upClicked();
    f.model.ProcessChanges();
    // Worked: after "50 kHz" the index is 320, the up arrow keeps it at 320 and three down arrows
    // give 317; after "15" it goes 0, then 1, then stops at 0.
    QCOMPARE(f.model.value(5, ctl::LPFreq), std::min(index + 1, 320));
    for (int i = 0; i < 3; ++i) f.page->LPFreqSpin->downClicked();
    f.model.ProcessChanges();
    QCOMPARE(f.model.value(5, ctl::LPFreq), std::max(std::min(index + 1, 320) - 3, 0));
}

// Values from the device move every output's handle but only the selected output's boxes; the
// crossover link then carries a low-pass drag over to the next output's high-pass.
void XOverPageTest::incomingValuesMoveHandlesAndTexts() {
    Fixture f;
    // Output 1 is shown: its HP box follows the device; output 4's only moves
    // its handle.
    f.model.control(5, ctl::HPFreq)->SetFromDevice(77);
    // Module 8 is output index 3, so handle 7, its low-pass, moves while the LP box keeps output
    // 0's 60.
    f.model.control(8, ctl::LPFreq)->SetFromDevice(250);
    f.model.ProcessChanges();
    QCOMPARE(f.page->HPFreqEdit->text(), QString::fromStdString(FrequencyText(77)));
    QCOMPARE(f.page->HandleGraphPos(0).x(), FrequencyIndexColumn(77) - 5);
    QCOMPARE(f.page->HandleGraphPos(7).x(), FrequencyIndexColumn(250) - 5);
    QCOMPARE(f.page->LPFreqEdit->text(), QString::fromStdString(FrequencyText(60)));
    // The crossover link moves the neighbour as an incoming value.
    f.model.control(0, setupctl::XOLink)->SetValue(0, REASON_USER);
    // The checkbox follows the model: setting the link to 0 unchecks it, and checking it writes 1
    // back.
    f.model.ProcessChanges();
    QVERIFY(!f.page->cbXOLink->isChecked());
    f.page->cbXOLink->setChecked(true);
    f.model.ProcessChanges();
    QCOMPARE(f.model.value(0, setupctl::XOLink), 1);
    const int hp2 = f.model.value(6, ctl::HPFreq);
    f.drag(1, f.centre(1) + QPoint(12, 0));  // output 1 low-pass, +12 columns
    // Output 0's low-pass started at 60 in the fixture.
    const int moved = f.model.value(5, ctl::LPFreq) - 60;
    QVERIFY(moved > 0);
    // Output 1's high-pass also starts at 60, so if the drag lifts output 0's low-pass to 70,
    // output 1's high-pass must read 70 as well.
    QCOMPARE(f.model.value(6, ctl::HPFreq), hp2 + moved);
    QCOMPARE(f.page->HandleGraphPos(2).x(), FrequencyIndexColumn(hp2 + moved) - 5);
}

// Each row gives the curve one known row, at the label column plus 6; box is the expected top-left
// corner of the label.
void XOverPageTest::labelPlacement_data() {
    QTest::addColumn<int>("hp");
    QTest::addColumn<int>("lp");
    QTest::addColumn<int>("row");  // the curve's row at x0 + 6
    QTest::addColumn<QPoint>("box");
    // Here the box top, 120, is 32 rows below the curve row 88; the later rows give a box top of 0
    // for a curve at row 3 and 161 for one at 178.
    QTest::newRow("pass band at 0 dB") << 100 << 200 << 88 << QPoint(176, 120);
    QTest::newRow("left edge") << 0 << 0 << 88 << QPoint(0, 120);
    QTest::newRow("right edge") << 320 << 320 << 88 << QPoint(375, 120);
    QTest::newRow("high curve: top 0") << 100 << 200 << 3 << QPoint(176, 0);
    QTest::newRow("below the graph: bottom row") << 100 << 200 << 178 << QPoint(176, 161);
}

// LabelPlacement is static and is tested on a hand-made row table, without a page.
void XOverPageTest::labelPlacement() {
    QFETCH(int, hp);
    QFETCH(int, lp);
    QFETCH(int, row);
    QFETCH(QPoint, box);
    GraphRows rows{};
    // Every other column holds -1, so only the one row set next can steer the placement.
    rows.fill(-1);
    rows[static_cast<size_t>(OutputLabelColumn(hp, lp) + 6)] = row;
    QCOMPARE(CrossoverGraph::LabelPlacement(hp, lp, rows), box);
}

// The existing comment counts outputs from 1: indices 1 and 4 get 100 and 200, index 4 is
// selected, and indices 1 to 4 form the shown group because 0 and 5 take source 1.
void XOverPageTest::graphDrawsTheGroupAndBoxesTheSelected() {
    // Outputs 2 and 5 on the same spot; 5 selected: its box is drawn last.
    Fixture f({1, 0, 0, 0, 0, 1});
    for (int o : {1, 4}) {
        f.model.output(o).control(ctl::HPFreq).SetValue(100, REASON_MODEL);
        f.model.output(o).control(ctl::LPFreq).SetValue(200, REASON_MODEL);
    }
    f.model.ProcessChanges();
    f.page->SelectOutput(4, XOverPage::kLowPass);
    const QImage img = f.page->XOGraph->renderImage();
    // 0x1E sets bits 1 to 4.
    QCOMPARE(f.page->XOGraph->drawnOutputs(), 0x1Eu);  // outputs 2..5 from A
    // Uncached rows and the painted ones agree.
    for (int o = 1; o <= 4; ++o) {
        // CrossoverRows computes each curve afresh from the output's crossover settings, to check
        // the cached lastRows against it.
        GraphRows expected{};
        CrossoverRows(OutputCrossover(f.model.output(o)), expected);
        QCOMPARE(f.page->XOGraph->lastRows()[static_cast<size_t>(o)], expected);
    }
    // The expected box comes from output 4's painted rows with its 100 and 200.
    const QPoint box = CrossoverGraph::LabelPlacement(100, 200, f.page->XOGraph->lastRows()[4]);
    const QColor red(255, 0, 0);
    // Framed in the source colour, filled with the face colour inside.
    QCOMPARE(QColor(img.pixel(box.x(), box.y() + 7)), red);
    // A point on the box's left edge and one 14 columns to its right, both on row y + 7, must be
    // red, while (2, 2) inside must show the face colour.
    QCOMPARE(QColor(img.pixel(box.x() + 14, box.y() + 7)), red);
    QCOMPARE(QColor(img.pixel(box.x() + 2, box.y() + 2)), f.page->XOGraph->buttonFaceColour());
    // The selected curve is two pixels wide, the others one.
    const GraphRows& sel = f.page->XOGraph->lastRows()[4];
    const int col = 150;
    // Pure red is expected on the selected curve at column 150, at the row lastRows holds for it.
    QCOMPARE(QColor(img.pixel(col, sel[col])), red);
}

// The name and type lists are checked by their texts; entry 7 of the LP list carries a trailing
// space that the HP list's lacks. Then output configuration 3 picks band names, and a type edit
// reaches only the selected output.
void XOverPageTest::listsAndLink() {
    Fixture f;
    QCOMPARE(f.page->BandName->count(), 28);
    QCOMPARE(f.page->BandName->itemText(27), QString("Center High"));
    QCOMPARE(f.page->LPType->itemText(7), QString("Bes 24 "));
    QCOMPARE(f.page->HPType->itemText(7), QString("Bes 24"));
    // Configuration 3 names outputs with entries 23 and 27.
    f.model.control(0, setupctl::OpMode)->SetValue(3, REASON_MODEL);
    // The mode value is followed by ApplyOutputMode, which reconfigures the outputs, and then
    // ProcessChanges so the page sees the new names.
    f.model.ApplyOutputMode();
    f.model.ProcessChanges();
    f.page->SelectOutput(3, XOverPage::kLowPass);
    QCOMPARE(f.page->BandName->currentIndex(), 27);
    QCOMPARE(f.page->BandName->currentText(), QString("Center High"));
    f.page->SelectOutput(2, XOverPage::kLowPass);
    QCOMPARE(f.page->BandName->currentText(), QString("Center Low"));
    // Editing a type reaches the selected output only.
    f.page->HPType->setCurrentIndex(kButterworth48);
    // Module 7 is the selected output 2; module 8, output 3, keeps type 6.
    f.model.ProcessChanges();
    QCOMPARE(f.model.value(7, ctl::HPType), int(kButterworth48));
    QCOMPARE(f.model.value(8, ctl::HPType), 6);
}

// Rerouting a shown output regroups the handles at once: output 5 leaves the selected output 0's
// group, the five left are recentred, and selecting output 5 shows it alone in source 2's colour.
void XOverPageTest::routingChangeRegroups() {
    Fixture f;
    QVERIFY(!f.page->Handle(10)->isHidden());
    // Output 6 moves to input C on the Routing page while X-Over is shown.
    f.model.control(10, ctl::Source)->SetValue(2, REASON_USER);
    f.model.ProcessChanges();
    QVERIFY(f.page->Handle(10)->isHidden());
    // Five tops centred on 78 start at 78 − 2·30 = 18, written here as 93 − 15·5; with six outputs
    // the top was 3.
    QCOMPARE(f.page->HandleGraphPos(0).y(), 93 - 15 * 5);
    f.page->SelectOutput(5, XOverPage::kLowPass);
    QVERIFY(!f.page->Handle(10)->isHidden());
    QVERIFY(f.page->Handle(0)->isHidden());
    QCOMPARE(f.page->Handle(10)->colour(), QColor(0, 0, 255));
}

// QTEST_MAIN supplies main, which runs the private slots in the order declared.
QTEST_MAIN(XOverPageTest)
#include "xover_page_test.moc"
