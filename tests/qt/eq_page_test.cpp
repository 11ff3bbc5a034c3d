// EQ page: adding, selecting and deleting bands against the model's band
// bookkeeping, handle drags with clamping, the boxes, the Q / slope switch
// and following the selected channel.

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

#include "editors/response.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/pages/eq_page.h"
#include "ui/strips.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

#include "page_rig.h"

using namespace qsr;

namespace {

// Builds an EQ page on PageRig's window, model, screens and strips, shown for one strip channel.
// The default channel 6 edits module 7, and channel 0 edits module 1, as the later tests check.
struct Fixture : PageRig {
    EqPage* page = nullptr;
    explicit Fixture(int channel = 6) {
        page = new EqPage(&window, model, screens, strips);
        // The changes queued by building the page are processed before the channel is chosen.
        // onShown then binds the page to that channel's module, and the second pass lets the boxes
        // and handles take up its values.
        model.ProcessChanges();
        strips->selectedChannel = channel;
        page->onShown();
        model.ProcessChanges();
    }
    // The page's own module index is the one every value() read uses, so reads follow the page
    // when it changes channel.
    int modix() const { return page->Modix(); }
    int value(int mcix) const { return model.value(modix(), mcix); }

    // The point is in graph coordinates; the graph's origin goes along so the helper can place the
    // event on that band's handle.
    void mouse(int band, QEvent::Type type, QPoint graphPoint) {
        SendHandleMouse(page->ImgBand[static_cast<size_t>(band)], page->GraphOrigin(), type, graphPoint);
    }
    // Processing the changes right after typing means the model and the box are settled before a
    // test checks them.
    void type(QLineEdit* e, const QString& text) {
        TypeInto(e, text);
        model.ProcessChanges();
    }
};

}  // namespace

// QtTest runs each slot that has a _data partner once per row added there, and QFETCH reads that
// row's columns.
class EqPageTest : public QObject {
    Q_OBJECT
private slots:
    void bandSequencesFollowTheBookkeeping();
    void dragsInEveryDirectionClamp_data();
    void dragsInEveryDirectionClamp();
    void overlappingHandlesHitTheSelectedBand();
    void typedGainAndQ_data();
    void typedGainAndQ();
    void qOrSlopeByType_data();
    void qOrSlopeByType();
    void wheelSetsQOrSlope();
    void followsTheSelectedChannel();
    void followsASelectionMadeOnAnotherPage();
    void lockedDeviceKeepsTheBands();
};

// One user action after another, each checked against the page and the
// model's bands (control 7 = last band in use, control 8 = selected band).
void EqPageTest::bandSequencesFollowTheBookkeeping() {
    // Channel 6, module 7, starting with one flat band whose gain index is 150, the middle of
    // 0..300.
    Fixture f;
    // Popup performs nothing: every step ends by refreshing the band menu, so Popup checks the
    // state just as it stands.
    enum Op { Popup, Gain, Add, Delete, Select, TypeNr, SpinUp, SpinDown };
    struct Step {
        const char* what;
        Op op;
        int arg;
        const char* text;
        int count, current;   // page and model (last = count - 1, selected = current)
        bool addOn, deleteOn;  // menu items after the step
        QString nr;            // band number box
    };
    // Rules the rows pin down: adding is enabled only when the last band has a gain, and a new
    // band is selected. Selecting an earlier band drops a flat last band. A typed or spun number
    // one past the last band adds a band, while a higher one does nothing. The only band is never
    // deleted. For example, the third band is flat at step six, so selecting band 1 takes the
    // count from 3 to 2.
    const Step steps[] = {
        {"one flat band: nothing to add", Popup, 0, "", 1, 0, false, false, "1"},
        {"a gain enables adding", Gain, 180, "", 1, 0, true, false, "1"},
        {"add a second band", Add, 0, "", 2, 1, false, true, "2"},
        {"no band after a flat one", Add, 0, "", 2, 1, false, true, "2"},
        {"second band cut", Gain, 120, "", 2, 1, true, true, "2"},
        {"third band", Add, 0, "", 3, 2, false, true, "3"},
        {"selecting band 1 drops the flat third", Select, 0, "", 2, 0, true, true, "1"},
        {"typed 9 with two bands: nothing", TypeNr, 0, "9", 2, 0, true, true, "1"},
        {"typed 3 adds a band", TypeNr, 0, "3", 3, 2, false, true, "3"},
        {"spin down drops it again", SpinDown, 0, "", 2, 1, true, true, "2"},
        {"spin up at the last band adds", SpinUp, 0, "", 3, 2, false, true, "3"},
        {"spin up after a flat band: nothing", SpinUp, 0, "", 3, 2, false, true, "3"},
        {"delete the flat third band", Delete, 0, "", 2, 1, true, true, "2"},
        {"delete band 2", Delete, 0, "", 1, 0, true, false, "1"},
        {"the only band stays", Delete, 0, "", 1, 0, true, false, "1"},
    };
    for (const Step& s : steps) {
        switch (s.op) {
        case Popup: break;
        case Gain: f.page->ApplyGain(s.arg); break;
        case Add: f.page->onAddBandTriggered(); break;
        case Delete: f.page->onDeleteBandTriggered(); break;
        case Select: f.page->SelectBand(s.arg); break;
        case TypeNr:
            f.page->EditEqNr->setText(QString::fromLatin1(s.text));
            f.page->onEqBandEdited();
            break;
        case SpinUp: f.page->onEqBandSpinUp(); break;
        case SpinDown: f.page->onEqBandSpinDown(); break;
        }
        // onBandMenuAboutToShow recomputes the enabled state of the add and delete items, so they
        // are read as the menu would show them after this step.
        f.model.ProcessChanges();
        f.page->onBandMenuAboutToShow();
        // Each step's description is the failure message, so a failing check names the step that
        // broke.
        const QByteArray what(s.what);
        QVERIFY2(f.page->EqBandCount == s.count, what);
        QVERIFY2(f.page->CurrentBand == s.current, what);
        // The model keeps the last band in use as count - 1 and the selected band as the page's
        // current band, zero-based.
        QVERIFY2(f.value(ctl::LastBand) == s.count - 1, what);
        QVERIFY2(f.value(ctl::SelBand) == s.current, what);
        QVERIFY2(f.page->Addband->isEnabled() == s.addOn, what);
        QVERIFY2(f.page->DeleteBand->isEnabled() == s.deleteOn, what);
        QVERIFY2(f.page->EditEqNr->text() == s.nr, what);
        // Of the nine handles, only the first count are shown, and only the current band's handle
        // is opaque.
        for (int b = 0; b < 9; ++b) {
            QVERIFY2(f.page->ImgBand[static_cast<size_t>(b)]->isHidden() == (b >= s.count), what);
            QVERIFY2(f.page->ImgBand[static_cast<size_t>(b)]->opaque() == (b == s.current), what);
        }
    }
    // The deleted band left no gain behind: the band that fell out of use is flat.
    QCOMPARE(f.value(ctl::BandGain(1)), 150);
    // Band 1 keeps the 180 from the second step, while band 2's cut to 120 went with its deletion.
    QCOMPARE(f.value(ctl::BandGain(0)), 180);
}

// Each row gives a target point in graph coordinates and the frequency and gain indexes the drag
// must leave. Inside the graph these come from the column and row mappings, and outside they
// clamp.
void EqPageTest::dragsInEveryDirectionClamp_data() {
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("freq");
    QTest::addColumn<int>("gain");
    QTest::newRow("up and right") << QPoint(300, 40) << ColumnFrequencyIndex(300) << RowGainIndex(40);
    QTest::newRow("down and left") << QPoint(60, 130) << ColumnFrequencyIndex(60) << RowGainIndex(130);
    // Gain indexes run from 0 to 300 with 150 at 0 dB, so 10 index steps make a dB: +15 dB is 300
    // and -15 dB is 0. Frequency indexes run from 0 to 320.
    QTest::newRow("above the graph: +15 dB") << QPoint(200, -30) << ColumnFrequencyIndex(200) << 300;
    QTest::newRow("below the graph: -15 dB") << QPoint(200, 240) << ColumnFrequencyIndex(200) << 0;
    // Row 88 is the row of the flat start point, so the sideways rows keep gain 150 and move only
    // the frequency to its end.
    QTest::newRow("left of the graph") << QPoint(-25, 88) << 0 << 150;
    QTest::newRow("right of the graph") << QPoint(470, 88) << 320 << 150;
}

// The drag starts at band 1's handle, at frequency index 180 and gain 150 (row 88). A press starts
// the drag and shows a ghost; moves write the model. The release ends the drag, and after
// processing, the handle, boxes, tooltip and graph all show the new values.
void EqPageTest::dragsInEveryDirectionClamp() {
    QFETCH(QPoint, to);
    QFETCH(int, freq);
    QFETCH(int, gain);
    Fixture f;
    GraphHandle* h = f.page->ImgBand[0];
    const QPoint start = f.page->HandleCentre(0);
    QCOMPARE(start, QPoint(FrequencyIndexColumn(180), 88));
    f.mouse(0, QEvent::MouseButtonPress, start);
    QVERIFY(f.page->EqDragging);
    QVERIFY(h->ghost());
    // A move halfway first, so the last move does not jump from the press point.
    f.mouse(0, QEvent::MouseMove, (start + to) / 2);
    f.mouse(0, QEvent::MouseMove, to);
    // Checked before the release: the model already holds the values while the drag is still
    // going.
    QCOMPARE(f.value(ctl::BandFreq(0)), freq);
    QCOMPARE(f.value(ctl::BandGain(0)), gain);
    f.mouse(0, QEvent::MouseButtonRelease, to);
    f.model.ProcessChanges();
    QVERIFY(!f.page->EqDragging);
    QVERIFY(!h->ghost() && !h->isHidden());
    QCOMPARE(f.page->HandleCentre(0), QPoint(FrequencyIndexColumn(freq), GainIndexRow(gain)));
    QCOMPARE(f.page->EqGain->text(), QString::fromStdString(EqGainText(gain)));
    QCOMPARE(f.page->EqFreq->text(), QString::fromStdString(FrequencyText(freq)));
    // The tooltip joins the band number, the two box texts and the wheel hint.
    QCOMPARE(h->toolTipText(), QStringLiteral("Band 1: ") + f.page->EqGain->text() + QStringLiteral(", ") +
                                   f.page->EqFreq->text() + QStringLiteral(" (wheel: Q or slope)"));
    // The graph draws what the model now holds.
    f.page->ChartEq->renderImage();
    // The expected rows are computed from the module itself, apart from the page, and summed over
    // the bands in use.
    BandCurves curves;
    ComputeBandCurves(*f.model.module(f.modix()), curves);
    GraphRows expected{};
    SummedEqRows(curves.InUse(), expected);
    QCOMPARE(f.page->ChartEq->lastRows(), expected);
}

// Both bands get gain 200 at the same default frequency, so their handles share a centre. The
// selected band's handle is the one on top there.
void EqPageTest::overlappingHandlesHitTheSelectedBand() {
    Fixture f;
    f.page->ApplyGain(200);
    f.page->onAddBandTriggered();
    f.model.ProcessChanges();
    f.page->ApplyGain(200);  // band 2 on band 1's spot
    f.model.ProcessChanges();
    QCOMPARE(f.page->HandleCentre(0), f.page->HandleCentre(1));
    const QPoint spot = f.page->GraphOrigin() + f.page->HandleCentre(0);
    QCOMPARE(f.page->ChartEqFrame->childAt(spot), static_cast<QWidget*>(f.page->ImgBand[1]));
    f.page->SelectBand(0);
    f.model.ProcessChanges();
    // Selecting band 1 lifts its handle above band 2's at the shared spot.
    QCOMPARE(f.page->ChartEqFrame->childAt(spot), static_cast<QWidget*>(f.page->ImgBand[0]));
    // A press on the first band's handle makes it the selected band.
    f.page->SelectBand(1);
    // The press goes straight to band 1's handle while band 2 is selected, and selects band 1.
    f.mouse(0, QEvent::MouseButtonPress, f.page->HandleCentre(0));
    QCOMPARE(f.page->CurrentBand, 0);
    QCOMPARE(f.page->EditEqNr->text(), QString("1"));
    // The release ends the drag the press began, so the test does not leave the page dragging.
    f.mouse(0, QEvent::MouseButtonRelease, f.page->HandleCentre(0));
}

// Index -1 marks a refused text: the value is unchanged and the box shows its text again. Gain
// follows 10 steps per dB from 150: 3.04 dB rounds to 180, a decimal comma is read as in -2,5
// giving 125, and -20 dB clamps to 0. Q 25 lies above the scale and clamps to its top, 40.
void EqPageTest::typedGainAndQ_data() {
    QTest::addColumn<bool>("isQ");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");  // -1: unchanged, text restored
    QTest::newRow("gain -20 dB clamps") << false << "-20 dB" << 0;
    QTest::newRow("gain 3.04 dB rounds") << false << "3.04 dB" << 180;
    QTest::newRow("gain with a comma") << false << "-2,5" << 125;
    QTest::newRow("gain unreadable") << false << "loud" << -1;
    QTest::newRow("Q 0.12") << true << "0.12" << 2;
    QTest::newRow("Q 5.2") << true << "5.2" << 34;
    QTest::newRow("Q above 10") << true << "25" << 40;
    QTest::newRow("Q unreadable") << true << "narrow" << -1;
}

void EqPageTest::typedGainAndQ() {
    QFETCH(bool, isQ);
    QFETCH(QString, typed);
    QFETCH(int, index);
    Fixture f;
    QLineEdit* edit = isQ ? f.page->EqQ : f.page->EqGain;
    const int mcix = isQ ? ctl::BandQ(0) : ctl::BandGain(0);
    const int before = f.value(mcix);
    const QString shown = edit->text();
    f.type(edit, typed);
    // Even unreadable text reports no error; it is only undone.
    QVERIFY(f.errors.isEmpty());
    if (index < 0) {
        QCOMPARE(f.value(mcix), before);
        QCOMPARE(edit->text(), shown);
        return;
    }
    QCOMPARE(f.value(mcix), index);
    QCOMPARE(edit->text(), QString::fromStdString(isQ ? EqQText(index) : EqGainText(index)));
    // A typed gain moves the handle to that gain's row; a typed Q is also held by the page as its
    // Q index.
    if (!isQ) QCOMPARE(f.page->HandleCentre(0).y(), GainIndexRow(index));
    if (isQ) QCOMPARE(f.page->EqQIndex, index);
}

// Type 0 is a low shelf, 1 parametric and 2 a high shelf. Both shelves are labelled "Slope". The
// type is chosen either in the list or set from the device.
void EqPageTest::qOrSlopeByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("fromModel");
    QTest::addColumn<QString>("label");
    QTest::newRow("low shelf, chosen") << 0 << false << "Slope";
    QTest::newRow("parametric, chosen") << 1 << false << "Q";
    QTest::newRow("high shelf, from the device") << 2 << true << "Slope";
    QTest::newRow("low shelf, from the device") << 0 << true << "Slope";
}

void EqPageTest::qOrSlopeByType() {
    QFETCH(int, type);
    QFETCH(bool, fromModel);
    QFETCH(QString, label);
    Fixture f;
    f.page->ApplyGain(210);
    f.model.ProcessChanges();
    if (fromModel)
        f.model.control(f.modix(), ctl::BandKind(0))->SetFromDevice(type);
    else
        f.page->EqKind->setCurrentIndex(type);
    f.model.ProcessChanges();
    QCOMPARE(f.value(ctl::BandKind(0)), type);
    QCOMPARE(f.page->lblQdB->text(), label);
    // A parametric band shows the Q box and its spin; a shelf shows the slope list in their place.
    const bool parametric = type == 1;
    QCOMPARE(f.page->EqQ->isHidden(), !parametric);
    QCOMPARE(f.page->EqQSpin->isHidden(), !parametric);
    QCOMPARE(f.page->EqdB->isHidden(), parametric);
    // The slope list edits the band's slope.
    if (!parametric) {
        f.page->EqdB->setCurrentIndex(0);
        f.model.ProcessChanges();
        QCOMPARE(f.value(ctl::BandSlope(0)), 0);
    }
}

// The wheel over a handle selects its band and moves the Q of a parametric
// band step by step (stopping at the ends) or sets a shelf's slope.
void EqPageTest::wheelSetsQOrSlope() {
    // Two bands: band 1 at gain 200, and band 2 at 120, which is selected after the add.
    Fixture f;
    f.page->ApplyGain(200);
    f.page->onAddBandTriggered();
    f.model.ProcessChanges();
    f.page->ApplyGain(120);
    f.model.ProcessChanges();
    // Sends a wheel event with a vertical angle delta to a band's handle and then processes the
    // changes.
    auto wheel = [&f](int band, int delta) {
        GraphHandle* h = f.page->ImgBand[static_cast<size_t>(band)];
        QWheelEvent e(QPointF(5, 5), h->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(h, &e);
        f.model.ProcessChanges();
    };
    // 120 is one notch, one Q step. After it, -360 is three steps down, 21 to 18; two halves of 60
    // add up to one step, 19; thirty notches up stop at 40.
    wheel(0, 120);  // band 1 selected, Q 20 -> 21
    QCOMPARE(f.page->CurrentBand, 0);
    QCOMPARE(f.value(ctl::BandQ(0)), 21);
    QCOMPARE(f.page->EqQ->text(), QString::fromStdString(EqQText(21)));
    wheel(0, -360);
    QCOMPARE(f.value(ctl::BandQ(0)), 18);
    wheel(0, 60);  // half a notch: nothing yet
    QCOMPARE(f.value(ctl::BandQ(0)), 18);
    wheel(0, 60);
    QCOMPARE(f.value(ctl::BandQ(0)), 19);
    for (int i = 0; i < 30; ++i) wheel(0, 120);
    QCOMPARE(f.value(ctl::BandQ(0)), 40);  // the top of the scale
    QCOMPARE(f.value(ctl::BandQ(1)), 20);  // band 2 untouched
    // A shelf: the wheel sets the slope.
    f.page->SelectBand(1);
    // Type 2 makes band 2 a high shelf, so the wheel now steps its slope, to 0 and then 1, and
    // leaves its Q at 20.
    f.page->EqKind->setCurrentIndex(2);
    f.model.ProcessChanges();
    wheel(1, -120);
    QCOMPARE(f.value(ctl::BandSlope(1)), 0);
    wheel(1, 120);
    QCOMPARE(f.value(ctl::BandSlope(1)), 1);
    QCOMPARE(f.value(ctl::BandQ(1)), 20);
}

// Output 3, then input B, then output 3 again: every box, handle and the
// graph show the channel selected, with its own selected band.
void EqPageTest::followsTheSelectedChannel() {
    Fixture f;
    // Gives a module band + 1 bands with gains gain + b, sets the Q and type of the last band, and
    // selects that last band.
    auto setUp = [&f](int modix, int band, int q, int gain, int kind) {
        Module& m = *f.model.module(modix);
        m.control(ctl::LastBand).SetValue(band, REASON_MODEL);
        for (int b = 0; b <= band; ++b) m.control(ctl::BandGain(b)).SetValue(gain + b, REASON_MODEL);
        m.control(ctl::BandQ(band)).SetValue(q, REASON_MODEL);
        m.control(ctl::BandKind(band)).SetValue(kind, REASON_MODEL);
        m.control(ctl::SelBand).SetValue(band, REASON_MODEL);
    };
    // Module 7 gets bands 1..3 at gains 200..202, and module 2 gets bands 1..4 at 100..103, so the
    // shown gains are 202 and 103.
    setUp(7, 2, 33, 200, 1);
    setUp(2, 3, 5, 100, 1);
    f.model.output(2).control(ctl::Source).SetValue(2, REASON_MODEL);  // output 3 from C
    f.model.ProcessChanges();

    struct Visit {
        int channel, modix, band, q, gain;
        QColor colour;
    };
    // Channel 6 edits module 7 and channel 1 edits module 2, each with its own selected band and
    // the handle colour expected for it.
    const Visit visits[] = {
        {6, 7, 2, 33, 202, QColor(0, 0, 255)},
        {1, 2, 3, 5, 103, QColor(255, 255, 0)},
        {6, 7, 2, 33, 202, QColor(0, 0, 255)},
    };
    for (const Visit& v : visits) {
        f.strips->onSelectorClicked(v.channel);
        f.model.ProcessChanges();
        QCOMPARE(f.model.SelectedModule, v.modix);
        QCOMPARE(f.page->Modix(), v.modix);
        QCOMPARE(f.page->CurrentBand, v.band);
        QCOMPARE(f.page->EqBandCount, v.band + 1);
        // The screen entry for the Q box is bound to the selected band's Q control of the module
        // now shown.
        QCOMPARE(f.screens.Find(SCREEN_EQ, "EqQ")->control, f.model.control(v.modix, ctl::BandQ(v.band)));
        QCOMPARE(f.page->EqQ->text(), QString::fromStdString(EqQText(v.q)));
        QCOMPARE(f.page->EqGain->text(), QString::fromStdString(EqGainText(v.gain)));
        QCOMPARE(f.page->EditEqNr->text(), QString::number(v.band + 1));
        QCOMPARE(f.page->ImgBand[static_cast<size_t>(v.band)]->colour(), v.colour);
        QCOMPARE(f.page->ChartEq->channel(), v.modix);
        // Edits reach the channel shown only.
        f.page->ApplyGain(v.gain + 10);
        f.model.ProcessChanges();
        QCOMPARE(f.model.value(v.modix, ctl::BandGain(v.band)), v.gain + 10);
        f.page->ApplyGain(v.gain);
        f.model.ProcessChanges();
    }
    // Module 7's fourth band was never in use and stays flat at 150.
    QCOMPARE(f.model.value(7, ctl::BandGain(3)), 150);
}

// The selected module changes while another page is shown (a selector of
// the Long Delay page, the device): the EQ page shown afterwards edits the
// module that is marked as selected, and so does the X-Over page for an
// output.
void EqPageTest::followsASelectionMadeOnAnotherPage() {
    // These hooks handle a selection change in the model: the strips update their marks and follow
    // the newly selected module.
    struct Hooks : ModelHooks {
        ChannelStrips* strips = nullptr;
        Model* model = nullptr;
        void onSelectionChanged() override {
            strips->UpdateSelectionMarks();
            strips->FollowSelectedModule(model->SelectedModule);
        }
    } hooks;
    // Channel 0: the page starts on module 1.
    Fixture f(0);
    hooks.strips = f.strips;
    hooks.model = &f.model;
    f.model.hooks = &hooks;
    QCOMPARE(f.page->Modix(), 1);

    // With the Long Delay page shown, selector 6 selects module 7. The hidden EQ page's controls
    // stay unbound (-1) until its onShown binds them to 7.
    f.strips->PageShown(SCREEN_LONGDELAY);
    f.strips->onSelectorClicked(6);  // output 3 on the Long Delay page
    f.model.ProcessChanges();
    QCOMPARE(f.model.SelectedModule, 7);
    QCOMPARE(f.screens.Find(SCREEN_EQ, "cbEqOn")->BoundModix(), -1);  // hidden: not bound
    f.page->onShown();
    f.model.ProcessChanges();
    QCOMPARE(f.page->Modix(), 7);
    QCOMPARE(f.screens.Find(SCREEN_EQ, "cbEqOn")->BoundModix(), 7);
    QVERIFY(f.strips->Selector(6)->isChecked());
    // Output 3 is index 2 for the X-Over output.
    QCOMPARE(f.strips->currentOutput, 2);

    // While the EQ page is shown, a selection by the model rebinds it.
    f.model.control(3, ctl::Select)->SetValue(1, REASON_USER);
    // Module 3's Select control, set through the model, makes it the selected module and rebinds
    // the shown EQ page and its graph.
    f.model.ProcessChanges();
    QCOMPARE(f.model.SelectedModule, 3);
    QCOMPARE(f.screens.Find(SCREEN_EQ, "cbEqOn")->BoundModix(), 3);
    QCOMPARE(f.page->ChartEq->channel(), 3);
    QCOMPARE(f.strips->currentOutput, 2);  // an input leaves the X-Over output alone
    // The hooks are detached before the fixture is torn down, so no later selection change reaches
    // them.
    f.model.hooks = nullptr;
}

// While the device reports a lock, deleting a band or dropping a flat last
// band changes nothing in the model (the edit is refused like any other).
void EqPageTest::lockedDeviceKeepsTheBands() {
    // Three bands: 190, 170, and a flat third band added last, so the last band index is 2.
    Fixture f;
    f.page->ApplyGain(190);
    f.page->onAddBandTriggered();
    f.model.ProcessChanges();
    f.page->ApplyGain(170);
    f.page->onAddBandTriggered();
    f.model.ProcessChanges();
    QCOMPARE(f.value(ctl::LastBand), 2);
    f.model.DeviceLock = LOCK_GLOBAL;
    // Unlocked, selecting band 1 would drop the flat third band. Under the lock it stays, and so
    // does band 2 on delete.
    f.page->SelectBand(0);
    f.model.ProcessChanges();
    QCOMPARE(f.value(ctl::LastBand), 2);
    QCOMPARE(f.page->EqBandCount, 3);
    f.page->onDeleteBandTriggered();
    f.model.ProcessChanges();
    QCOMPARE(f.value(ctl::LastBand), 2);
    QCOMPARE(f.value(ctl::BandGain(1)), 170);
    QCOMPARE(f.page->EqBandCount, 3);
    // Unlocked again, selecting band 2 drops the flat third band and deleting band 2 leaves only
    // band 1, whose gain index 150 shows band 2's slot back flat.
    f.model.DeviceLock = 0;
    f.page->SelectBand(1);
    f.page->onDeleteBandTriggered();
    f.model.ProcessChanges();
    QCOMPARE(f.value(ctl::LastBand), 0);
    QCOMPARE(f.value(ctl::BandGain(1)), 150);
}

// QTEST_MAIN builds the application and runs every private slot. The moc include supplies the
// meta-object code for the class declared in this file.
QTEST_MAIN(EqPageTest)
#include "eq_page_test.moc"
