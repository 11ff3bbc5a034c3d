// Channel strips: faders, gain boxes, mutes and selector buttons against a
// real model and screens.

#include <QApplication>
#include <QFocusEvent>
#include <QLocale>
#include <QtTest>

#include "model/model.h"
#include "model/screens.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "widgets/vu_meter.h"

#include "page_rig.h"

using namespace qsr;

namespace {

// Selection marks reach the strips through the model's hooks.
struct MarkHooks : ModelHooks {
    ChannelStrips* strips = nullptr;
    int deviceErrors = 0;
    void onDeviceError(int) override { ++deviceErrors; }
    void onSelectionChanged() override {
        if (strips) strips->UpdateSelectionMarks();
    }
};

struct Fixture : PageRig {
    MarkHooks hooks;
    Fixture() {
        hooks.strips = strips;
        model.hooks = &hooks;
        model.ProcessChanges();
    }
    ~Fixture() { model.hooks = nullptr; }
    static void focusIn(QWidget* w) { SendFocus(w, true); }
    static void focusOut(QWidget* w) { SendFocus(w, false); }
    // Types a text into a gain box the way a user does: focus, text, leave.
    void type(int k, const QString& text) {
        TypeInto(strips->GainEdit(k), text);
        model.ProcessChanges();
    }
};

}  // namespace

class StripsTest : public QObject {
    Q_OBJECT
private slots:
    void faderToModelToTextAndBack();
    void faderFillGrowsWithTheValue();
    void typedGains_data();
    void typedGains();
    void unreadableGainChangesNothing();
    void tabbingThroughChangesNothing();
    void shiftClickMutes_data();
    void shiftClickMutes();
    void selectorMarksStereoPartners();
    void selectorOnEqPageRebindsToOutput();
    void levelDisplay();
    void sourceChangeReachesShownPageOnly();
    void lockedDeviceRefusesOnce();
};

namespace {
// Pixels of the fader's fill colour (the palette's highlight) in the rows
// [top, bottom) of the fader's picture.
int FillPixels(const QImage& img, const QColor& fill, int top, int bottom) {
    int n = 0;
    for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                    std::abs(c.blue() - fill.blue()) < 60)
                ++n;
        }
    return n;
}
}  // namespace

// The filled part of the groove lies below the knob: +15 dB fills almost the
// whole groove, -15 dB leaves it empty, 0 dB fills the lower half only.
void StripsTest::faderFillGrowsWithTheValue() {
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QSlider* fader = f.strips->Fader(2);
    const QColor fill = fader->palette().color(QPalette::Highlight);
    struct Row {
        int value;
        bool upperFilled, lowerFilled;
    };
    const Row rows[] = {{300, true, true}, {150, false, true}, {0, false, false}};
    for (const Row& r : rows) {
        f.model.control(3, ctl::Gain)->SetValue(r.value, REASON_MODEL);
        f.model.ProcessChanges();
        QCOMPARE(fader->value(), 300 - r.value);
        const QImage img = fader->grab().toImage();
        const int h = img.height();
        // Rows well clear of the knob at 0 dB (the middle).
        const int upper = FillPixels(img, fill, h / 8, h * 3 / 8);
        const int lower = FillPixels(img, fill, h * 5 / 8, h * 7 / 8);
        QVERIFY2((upper > 0) == r.upperFilled, qPrintable(QStringLiteral("value %1 upper %2").arg(r.value).arg(upper)));
        QVERIFY2((lower > 0) == r.lowerFilled, qPrintable(QStringLiteral("value %1 lower %2").arg(r.value).arg(lower)));
    }
}

// Dragging FaderA to the top gives 300 and "15 dB"; the bottom 0 and "-15 dB";
// a change from the device moves the fader and rewrites the box without
// sending anything back.
void StripsTest::faderToModelToTextAndBack() {
    Fixture f;
    f.model.SetLinkState(LINK_LINKED);
    QSlider* fader = f.strips->Fader(0);
    QCOMPARE(fader->objectName(), QString("FaderA"));
    fader->setValue(fader->minimum());
    f.model.ProcessChanges();
    QCOMPARE(f.model.value(1, ctl::Gain), 300);
    QCOMPARE(f.strips->GainEdit(0)->text(), QString("15 dB"));
    fader->setValue(fader->maximum());
    f.model.ProcessChanges();
    QCOMPARE(f.model.value(1, ctl::Gain), 0);
    QCOMPARE(f.strips->GainEdit(0)->text(), QString("-15 dB"));
    // One entry for A and one for its start-up stereo partner B, however
    // often the fader moved.
    QCOMPARE(f.model.SendCount(), 2);
    f.model.DiscardSends();

    f.model.control(9, ctl::Gain)->SetFromDevice(105);
    f.model.ProcessChanges();
    QCOMPARE(f.strips->Fader(8)->value(), 300 - 105);
    QCOMPARE(f.strips->GainEdit(8)->text(), QString("-4.5 dB"));
    QCOMPARE(f.model.SendCount(), 0);
}

void StripsTest::typedGains_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("comma") << 0 << "2,5 dB" << 175 << "2.5 dB";
    QTest::newRow("point") << 1 << "2.5 dB" << 175 << "2.5 dB";
    QTest::newRow("no unit") << 3 << "-3" << 120 << "-3 dB";
    QTest::newRow("below range") << 5 << "-20 dB" << 0 << "-15 dB";
    QTest::newRow("above range") << 6 << "99" << 300 << "15 dB";
    QTest::newRow("truncation") << 9 << "4.55" << 195 << "4.5 dB";
}

// Typed gains accept both decimal marks whatever the locale says, clamp out
// of range, show the canonical text and move the fader.
void StripsTest::typedGains() {
    QFETCH(int, channel);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Fixture f;
    f.type(channel, typed);
    QLocale::setDefault(saved);
    QCOMPARE(f.model.value(channel + 1, ctl::Gain), value);
    QCOMPARE(f.strips->GainEdit(channel)->text(), shown);
    QCOMPARE(f.strips->Fader(channel)->value(), 300 - value);
    QVERIFY(f.errors.isEmpty());
}

// A text that is not a number is reported once; model and fader stay, and
// the box shows the gain in effect again.
void StripsTest::unreadableGainChangesNothing() {
    Fixture f;
    f.type(4, "loud");
    QCOMPARE(f.errors.size(), 1);
    QCOMPARE(f.model.value(5, ctl::Gain), 150);
    QCOMPARE(f.strips->Fader(4)->value(), 150);
    QCOMPARE(f.strips->GainEdit(4)->text(), QString("0 dB"));
    QVERIFY(!f.model.HasChanges());

    // The error box gives the focus back to the box: leaving it again
    // reports nothing more and changes nothing.
    QLineEdit* e = f.strips->GainEdit(4);
    f.focusIn(e);
    f.focusOut(e);
    QCOMPARE(f.errors.size(), 1);
    QCOMPARE(e->text(), QString("0 dB"));
    // A typed value is taken as usual, and tabbing through is quiet.
    f.type(4, "-6");
    QCOMPARE(f.model.value(5, ctl::Gain), 90);
    QCOMPARE(e->text(), QString("-6 dB"));
    f.focusIn(e);
    f.focusOut(e);
    QCOMPARE(f.errors.size(), 1);
}

// Tabbing through a box without typing changes nothing, sends nothing and
// does not mark the settings as edited, even where the text is not canonical.
void StripsTest::tabbingThroughChangesNothing() {
    Fixture f;
    f.model.SetLinkState(LINK_LINKED);
    QLineEdit* e = f.strips->GainEdit(2);
    e->setText("0.04 dB");  // would parse to 150 and be rewritten as "0 dB"
    f.focusIn(e);
    f.focusOut(e);
    f.model.ProcessChanges();
    QCOMPARE(e->text(), QString("0.04 dB"));
    QCOMPARE(f.model.SendCount(), 0);
    QVERIFY(!f.model.edited());
    QVERIFY(!f.model.HasChanges());

    // Enter commits like leaving; leaving afterwards does not commit again.
    f.focusIn(e);
    e->setText("1");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->text(), QString("1 dB"));
    QCOMPARE(f.model.value(3, ctl::Gain), 160);
    QCOMPARE(f.model.SendCount(), 1);
    QVERIFY(f.model.edited());
}

void StripsTest::shiftClickMutes_data() {
    QTest::addColumn<int>("clicked");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QList<int>>("changed");  // channels whose mute turned on
    QTest::newRow("MuteA shift") << 0 << true << QList<int>{0, 1, 2, 3};
    QTest::newRow("MuteA plain") << 0 << false << QList<int>{0};
    QTest::newRow("Mute1 shift") << 4 << true << QList<int>{4, 5, 6, 7, 8, 9};
    QTest::newRow("Mute2 shift") << 5 << true << QList<int>{5};
    QTest::newRow("MuteSum shift") << 3 << true << QList<int>{3};
}

void StripsTest::shiftClickMutes() {
    QFETCH(int, clicked);
    QFETCH(bool, shift);
    QFETCH(QList<int>, changed);
    Fixture f;
    f.window.show();
    for (int k = 0; k < 10; ++k) QVERIFY(!f.strips->Mute(k)->isChecked());  // model: all unmuted
    QCheckBox* box = f.strips->Mute(clicked);
    QTest::mouseClick(box, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                      QPoint(6, box->height() / 2));
    f.model.ProcessChanges();
    for (int k = 0; k < 10; ++k) {
        const bool on = changed.contains(k);
        QCOMPARE(f.model.value(k + 1, ctl::Mute), on ? 1 : 0);
        QCOMPARE(f.strips->Mute(k)->isChecked(), on);
    }
}

// With inputs A and B linked, clicking B on the EQ page selects B and marks A
// as its partner; clicking output 2 then clears both marks.
void StripsTest::selectorMarksStereoPartners() {
    Fixture f;
    ModuleControl* link = f.model.control(0, setupctl::InStereoLink);
    link->SetValue(0, REASON_USER);
    f.model.ProcessChanges();
    link->SetValue(1, REASON_USER);  // inputs A and B linked
    f.model.ProcessChanges();
    f.strips->PageShown(SCREEN_EQ);
    QVERIFY(f.strips->Selector(1)->isEnabled());
    QTest::mouseClick(f.strips->Selector(1), Qt::LeftButton);
    f.model.ProcessChanges();
    QCOMPARE(f.model.SelectedModule, 2);
    QCOMPARE(f.model.module(2)->selection, 1);
    QCOMPARE(f.model.module(1)->selection, 3);
    QCOMPARE(f.strips->Selector(1)->property("selectionMark").toInt(), 1);
    QCOMPARE(f.strips->Selector(0)->property("selectionMark").toInt(), 3);
    QVERIFY(f.strips->Selector(1)->isChecked());
    QVERIFY(!f.strips->Selector(0)->isChecked());

    QTest::mouseClick(f.strips->Selector(5), Qt::LeftButton);
    f.model.ProcessChanges();
    QCOMPARE(f.model.SelectedModule, 6);
    QCOMPARE(f.strips->Selector(0)->property("selectionMark").toInt(), 0);
    QCOMPARE(f.strips->Selector(1)->property("selectionMark").toInt(), 0);
    QCOMPARE(f.strips->Selector(5)->property("selectionMark").toInt(), 1);

    // Like toolbar buttons, all ten share the size of the widest caption,
    // whichever of them carries a mark.
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QSize size = f.strips->Selector(0)->size();
    QVERIFY(size.width() >= f.strips->Selector(0)->sizeHint().width());
    for (int k = 0; k < 10; ++k) QCOMPARE(f.strips->Selector(k)->size(), size);
}

// Clicking Out3 while the EQ page is shown makes the page edit output 3; the
// buttons are usable only where the page allows it.
void StripsTest::selectorOnEqPageRebindsToOutput() {
    Fixture f;
    f.strips->PageShown(SCREEN_DISPLAY);
    for (int k = 0; k < 10; ++k) QVERIFY(!f.strips->Selector(k)->isEnabled());
    f.strips->PageShown(SCREEN_XOVER);
    QVERIFY(!f.strips->Selector(0)->isEnabled());
    QVERIFY(f.strips->Selector(4)->isChecked());

    int shown = 0;
    f.strips->onPageShown[SCREEN_EQ] = [&] { ++shown; };
    f.strips->PageShown(SCREEN_EQ);
    QTest::mouseClick(f.strips->Selector(6), Qt::LeftButton);
    f.model.ProcessChanges();
    QCOMPARE(shown, 2);
    QCOMPARE(f.strips->selectedChannel, 6);
    QCOMPARE(f.screens.Find(SCREEN_EQ, "cbEqOn")->BoundModix(), 7);
    QCOMPARE(f.model.SelectedModule, 7);
    QVERIFY(f.strips->Selector(6)->isChecked());
    for (int k = 0; k < 10; ++k)
        if (k != 6) QVERIFY(!f.strips->Selector(k)->isChecked());

    // The model selecting a module by itself runs the same click.
    f.model.control(2, ctl::Select)->SetValue(1, REASON_MODEL);
    f.model.ProcessChanges();
    QCOMPARE(f.strips->selectedChannel, 1);
    QCOMPARE(f.screens.Find(SCREEN_EQ, "cbEqOn")->BoundModix(), 2);
}

void StripsTest::levelDisplay() {
    Fixture f;
    f.strips->setLevel(3, 5);
    QCOMPARE(f.strips->Meter(3)->objectName(), QString("Meter1"));
    QCOMPARE(f.strips->Meter(3)->Progress(), 5);
    f.strips->setLevel(42, 5);  // ignored
    f.strips->setLimiterMark(2, true);
    QVERIFY(f.strips->Labelim(2)->property("limiting").toBool());
    QCOMPARE(f.strips->Labelim(2)->palette().color(QPalette::Window), QColor(255, 0, 0));
    f.strips->setLimiterMark(2, false);
    QVERIFY(!f.strips->Labelim(2)->property("limiting").toBool());
}

// An output's source arriving from the device recolours its selector; the
// Display page is redrawn only while it is the page shown.
void StripsTest::sourceChangeReachesShownPageOnly() {
    Fixture f;
    int displayShown = 0;
    f.strips->onPageShown[SCREEN_DISPLAY] = [&] { ++displayShown; };
    f.strips->PageShown(SCREEN_ROUTING);
    f.model.control(7, ctl::Source)->SetFromDevice(3);
    f.model.ProcessChanges();
    QCOMPARE(f.strips->OutputImage(2), 3);
    QCOMPARE(displayShown, 0);

    f.strips->PageShown(SCREEN_DISPLAY);
    QCOMPARE(displayShown, 1);
    f.model.control(8, ctl::Source)->SetFromDevice(1);
    f.model.ProcessChanges();
    QCOMPARE(f.strips->OutputImage(3), 1);
    QCOMPARE(displayShown, 2);
    QCOMPARE(f.model.SendCount(), 0);
}

// While the device reports a lock, a typed gain is refused once (one error
// report) and fader and box return to the model's value; so does a mute.
void StripsTest::lockedDeviceRefusesOnce() {
    Fixture f;
    f.model.DeviceLock = LOCK_GLOBAL;
    f.type(1, "5");
    QCOMPARE(f.hooks.deviceErrors, 1);
    QCOMPARE(f.model.value(2, ctl::Gain), 150);
    QCOMPARE(f.strips->Fader(1)->value(), 150);
    QCOMPARE(f.strips->GainEdit(1)->text(), QString("0 dB"));

    f.strips->Mute(7)->click();
    f.model.ProcessChanges();
    QCOMPARE(f.hooks.deviceErrors, 2);
    QCOMPARE(f.model.value(8, ctl::Mute), 0);
    QVERIFY(!f.strips->Mute(7)->isChecked());
}

QTEST_MAIN(StripsTest)
#include "strips_test.moc"
