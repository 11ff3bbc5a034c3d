// Routing page: source lists, the diagram and the jump buttons.

#include <QSignalSpy>
#include <QtTest>

#include "model/model.h"
#include "model/page_rules.h"
#include "model/screens.h"
#include "ui/bindings.h"
#include "ui/pages/routing_page.h"
#include "ui/strips.h"

#include "page_rig.h"

using namespace qsr;

namespace {

// Forwards the model's selection changes to the strips so that their selection marks follow the
// model; nothing happens while strips is null.
struct MarkHooks : ModelHooks {
    ChannelStrips* strips = nullptr;
    void onSelectionChanged() override {
        if (strips) strips->UpdateSelectionMarks();
    }
};

// A PageRig with the hooks installed and a routing page whose jumps are recorded instead of
// switching screens.
struct Fixture : PageRig {
    MarkHooks hooks;
    RoutingPage* page = nullptr;
    std::vector<int> jumps;
    Fixture() {
        hooks.strips = strips;
        model.hooks = &hooks;
        page = new RoutingPage(&window, model, screens, strips);
        // Records each requested screen and tells the strips which page is now shown.
        page->jumpTo = [this](int screen) {
            jumps.push_back(screen);
            strips->PageShown(screen);
        };
        // Pending changes are processed before and after onShown, so each test starts from a
        // settled page.
        model.ProcessChanges();
        page->onShown();
        model.ProcessChanges();
    }
    // The hooks member is destroyed before the PageRig base that holds the model, so the model's
    // pointer to it is cleared first.
    ~Fixture() { model.hooks = nullptr; }
    QColor pixel(int x, int y) const { return page->ImgRout->pixmap().toImage().pixelColor(x, y); }
    // The visible line image of an output: 0 red .. 3 green, -1 none or several.
    int visibleLine(int o) const {
        int shown = -1;
        for (int s = 0; s < 4; ++s)
            if (!page->OutLines[o][s]->isHidden()) shown = shown < 0 ? s : -2;
        return shown < 0 ? -1 : shown;
    }
};

// Indexed by source number: red, yellow, blue, green.
const QColor kColours[4] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 128, 0)};

}  // namespace

class RoutingPageTest : public QObject {
    Q_OBJECT
private slots:
    void connectorGeometry();
    void sourceChanges_data();
    void sourceChanges();
    void jumpButtons_data();
    void jumpButtons();
    void layoutHoldsTogether();
};

// The connector lines' end points as the diagram defines them.
void RoutingPageTest::connectorGeometry() {
    // One output and source pair with the segment it must produce.
    struct Row {
        int output, source;
        Segment line;
    };
    // Every segment runs from x 0 to x 58. The end y is 5 + 36 × output, so output 5 ends at 185.
    // The start y depends on the source, for example 12 for source 0 and 178 for source 3.
    const Row rows[] = {
        {0, 0, {0, 12, 58, 5}},     {1, 1, {0, 68, 58, 41}},  {2, 3, {0, 178, 58, 77}},
        {3, 2, {0, 124, 58, 113}},  {5, 3, {0, 178, 58, 185}}, {4, 9, {0, 12, 58, 149}},
    };
    for (const Row& r : rows) {
        const Segment s = ConnectorLine(r.output, r.source);
        QCOMPARE(s.x0, r.line.x0);
        QCOMPARE(s.y0, r.line.y0);
        QCOMPARE(s.x1, r.line.x1);
        QCOMPARE(s.y1, r.line.y1);
    }
    // The line tops use the same 36-pixel pitch, three rows higher than the connector ends: output
    // 5 gives 188.
    for (int o = 0; o < 6; ++o) QCOMPARE(OutputLineTop(o), 8 + 36 * o);
}

void RoutingPageTest::sourceChanges_data() {
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("fromModel");
    QTest::newRow("out 3 to Sum by the user") << 2 << 3 << false;
    QTest::newRow("out 1 to B by the user") << 0 << 1 << false;
    QTest::newRow("out 6 to C from the device") << 5 << 2 << true;
    QTest::newRow("out 4 to Sum from the device") << 3 << 3 << true;
}

// The model, the line images, the connector, the selector colour and the
// signal follow a new source, whoever changed it.
void RoutingPageTest::sourceChanges() {
    QFETCH(int, output);
    QFETCH(int, source);
    QFETCH(bool, fromModel);
    Fixture f;
    QSignalSpy changed(f.page, &RoutingPage::sourceChanged);
    // A device change goes through SetFromDevice, while a user change picks the combo box entry;
    // both are then processed by the model.
    if (fromModel) {
        f.model.control(kFirstOutputModix + output, ctl::Source)->SetFromDevice(source);
        f.model.ProcessChanges();
    } else {
        f.page->RoutingLists[output]->setCurrentIndex(source);
        f.model.ProcessChanges();
    }
    QCOMPARE(f.model.value(kFirstOutputModix + output, ctl::Source), source);
    QCOMPARE(f.page->RoutingLists[output]->currentIndex(), source);
    for (int o = 0; o < 6; ++o) {
        // Outputs that were not changed keep the default source 0, both in the page's line images
        // and in the strips' output images.
        const int want = o == output ? source : 0;
        QCOMPARE(f.visibleLine(o), want);
        QCOMPARE(f.strips->OutputImage(o), want);
    }
    // The connector of this output runs from the source's point to its row:
    // its middle is in the source's colour.
    const Segment s = ConnectorLine(output, source);
    // For output 2 on Sum (source 3) the midpoint is (29, 127).
    const int mx = (s.x0 + s.x1) / 2;
    const int my = (s.y0 + s.y1) / 2;
    bool found = false;
    // Up to two rows above and below are searched, so the check does not depend on which row the
    // drawn line covers at its midpoint.
    for (int dy = -2; dy <= 2 && !found; ++dy)
        found = f.pixel(mx, my + dy) == kColours[source];
    QVERIFY2(found, "connector drawn in the source colour");
    // The picture's unused corner is the window colour.
    QCOMPARE(f.pixel(30, 189), f.page->palette().color(QPalette::Window));
    // The signal is checked only for changes that come from the device.
    if (fromModel) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), output);
        QCOMPARE(changed.at(0).at(1).toInt(), source);
    }
}

void RoutingPageTest::jumpButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("selectedModule");  // -1: selection unchanged
    QTest::addColumn<int>("channel");         // selectedChannel / currentOutput / delay group
    QTest::newRow("REqC") << "REqC" << int(SCREEN_EQ) << 3 << 2;
    QTest::newRow("REq5") << "REq5" << int(SCREEN_EQ) << 9 << 8;
    QTest::newRow("Button3 (Sum Dyn EQ)") << "Button3" << int(SCREEN_DYN1) << 4 << 3;
    QTest::newRow("RDEq2") << "RDEq2" << int(SCREEN_DYN1) << 6 << 5;
    QTest::newRow("RXOver4") << "RXOver4" << int(SCREEN_XOVER) << -1 << 3;
    QTest::newRow("RDlim6") << "RDlim6" << int(SCREEN_LIMITER) << -1 << 5;
    QTest::newRow("RDelayB (inputs)") << "RDelayB" << int(SCREEN_LONGDELAY) << -1 << 0;
    QTest::newRow("RDelay3 (outputs)") << "RDelay3" << int(SCREEN_LONGDELAY) << -1 << 1;
}

void RoutingPageTest::jumpButtons() {
    QFETCH(QString, button);
    QFETCH(int, screen);
    QFETCH(int, selectedModule);
    QFETCH(int, channel);
    Fixture f;
    // Setting the opposite value first shows that the button itself sets the delay group.
    f.strips->longDelayInputs = channel == 1;  // the opposite of what the button chooses
    auto* b = f.page->findChild<QPushButton*>(button);
    QVERIFY(b);
    b->click();
    f.model.ProcessChanges();
    // Each click must request exactly one jump, to the expected screen.
    QCOMPARE(f.jumps, std::vector<int>{screen});
    switch (screen) {
    case SCREEN_EQ:
    case SCREEN_DYN1:
        QCOMPARE(f.strips->selectedChannel, channel);
        // The module the button names is the selected one, marked as such,
        // and the page edits it.
        QCOMPARE(f.model.SelectedModule, selectedModule);
        QCOMPARE(f.model.module(selectedModule)->selection, 1);
        QVERIFY(f.strips->Selector(channel)->isChecked());
        break;
    case SCREEN_XOVER:
    case SCREEN_LIMITER:
        QCOMPARE(f.strips->currentOutput, channel);
        // For the crossover and limiter screens the selected module is 1, while the strip's
        // current output is set to the channel.
        QCOMPARE(f.model.SelectedModule, 1);
        break;
    default:
        // Channel 0 stands for the inputs, so RDelayB must leave longDelayInputs true and RDelay3
        // must leave it false.
        QCOMPARE(f.strips->longDelayInputs, channel == 0);
        break;
    }
}

// Nothing of the diagram lies outside the page or on top of another button.
void RoutingPageTest::layoutHoldsTogether() {
    Fixture f;
    // The page's minimum size is the area that every child must fit inside.
    const QRect page(QPoint(0, 0), f.page->minimumSize());
    const auto buttons = f.page->findChildren<QPushButton*>();
    // The page must hold exactly 42 buttons, so an added or lost button fails here.
    QCOMPARE(buttons.size(), 12 + 30);
    for (QPushButton* b : buttons) {
        QVERIFY2(page.contains(b->geometry()), qPrintable(b->objectName()));
        // Every ordered pair is compared, so each overlap is reported under both buttons' names.
        for (QPushButton* o : buttons)
            if (o != b) QVERIFY2(!b->geometry().intersects(o->geometry()), qPrintable(b->objectName() + " " + o->objectName()));
    }
    // The source lists must also lie wholly inside the page.
    for (QComboBox* l : f.page->RoutingLists) QVERIFY(page.contains(l->geometry()));
}

// Creates the application object and runs every private slot in order.
QTEST_MAIN(RoutingPageTest)
#include "routing_page_test.moc"
