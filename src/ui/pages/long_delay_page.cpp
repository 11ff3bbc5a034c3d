/*
 * Builds the Long Delay tab: four input delay rows on the left, the ruler in the middle, and six
 * output rows plus the Stack Link switch on the right, each box and spin pair wrapped in a
 * ValueEditor bound to its SCREEN_LONGDELAY control. The editors' rules read the display mode and
 * the model's delay factors through lambdas called on each use, so Redisplay picks up a new unit
 * or factor without rebuilding anything. Markers follow the editors through their afterChange and
 * afterRefresh hooks. Ruler drags and wheel steps go back through the same editors, so text,
 * marker and model move together. The editable group comes from the strips' longDelayInputs, or
 * from a local flag when there are no strips.
 */
#include "ui/pages/long_delay_page.h"

#include <QLabel>

#include "model/control_text.h"
#include "model/page_rules.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/pages/delay_ruler.h"
#include "ui/strips.h"
#include "ui/wheel_boxes.h"

namespace qsr {

namespace {

using namespace delay_layout;
constexpr int kEditWidth = 72;

QLabel* Caption(QWidget* parent, const QString& text, int x, int y, int w, bool bold = false) {
    return DelayPageCaption(parent, text, x, y, w, bold);
}

}  // namespace

LongDelayPage::LongDelayPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips,
                             std::function<int()> delayMode)
    : EditorPage(parent, model, screens, strips, SCREEN_LONGDELAY), delayMode_(std::move(delayMode)) {
    setObjectName("LongDelayPage");
    // Both lambdas capture this and are evaluated at each use, so the mode and factors are current
    // ones, never those of construction; without a delayMode function the time display is used.
    auto mode = [this] { return delayMode_ ? delayMode_() : int(kDelayTime); };
    auto factors = [this] { return ModelDelayFactors(model_); };

    // Left: the inputs.
    const char* const inputNames[4] = {"A", "B", "C", "Sum"};
    // These strings serve both as object names and as the control names looked up with
    // screens_.Find below.
    const char* const editNames[4] = {"DelayA", "DelayB", "DelayC", "DelaySum"};
    const char* const spinNames[4] = {"DelaySpinA", "DelaySpinB", "DelaySpinC", "DelaySpinSum"};
    Caption(this, QStringLiteral("Input delay"), 4, kHeaderTop, 100, true);
    Caption(this, QStringLiteral("On"), 120, kHeaderTop, 24);
    const int inX = 30;
    for (int i = 0; i < 4; ++i) {
        const int y = RowTop(i);
        Caption(this, QString::fromLatin1(inputNames[i]), 4, y + 2, 26, true);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(editNames[i]));
        e->setGeometry(inX, y, kEditWidth, kEditHeight);
        auto* s = new SpinButtons(this);
        s->setObjectName(QString::fromLatin1(spinNames[i]));
        s->setGeometry(inX + kEditWidth, y, 15, kEditHeight);
        auto* on = new QCheckBox(this);
        on->setObjectName(QStringLiteral("cbInDelOn%1").arg(i + 1));
        on->setGeometry(inX + kEditWidth + 19, y + 2, 18, 18);
        DelayEdits[static_cast<size_t>(i)] = e;
        DelaySpins[static_cast<size_t>(i)] = s;
        cbInDelOn[static_cast<size_t>(i)] = on;
    }

    // Middle: the ruler, its rows level with the output boxes.
    const int rulerX = inX + kEditWidth + 42;
    std::array<int, 6> tops{};
    // The ruler sits at y 0, so page row tops shifted up 2 pixels line its rows up with the output
    // boxes.
    for (int r = 0; r < 6; ++r) tops[static_cast<size_t>(r)] = RowTop(r) - 2;
    Ruler = new DelayRuler(this, QString(), tops);
    // The ruler's height ends at the top of a seventh row, covering the six output rows.
    Ruler->setGeometry(rulerX, 0, Ruler->width(), RowTop(6));

    // Right: the outputs.
    const int outX = rulerX + Ruler->width() + 18;
    Caption(this, QStringLiteral("Output delay"), outX - 14, kHeaderTop, 100, true);
    Caption(this, QStringLiteral("On"), outX + kEditWidth + 17, kHeaderTop, 24);
    for (int o = 0; o < 6; ++o) {
        const int y = RowTop(o);
        Caption(this, QString::number(o + 1), outX - 14, y + 2, 12, true);
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("LDelay%1").arg(o + 1));
        e->setGeometry(outX, y, kEditWidth, kEditHeight);
        auto* s = new SpinButtons(this);
        s->setObjectName(QStringLiteral("LDelaySpin%1").arg(o + 1));
        s->setGeometry(outX + kEditWidth, y, 15, kEditHeight);
        auto* on = new QCheckBox(this);
        on->setObjectName(QStringLiteral("cbOutDelOn%1").arg(o + 1));
        on->setGeometry(outX + kEditWidth + 19, y + 2, 18, 18);
        LDelayEdits[static_cast<size_t>(o)] = e;
        LDelaySpins[static_cast<size_t>(o)] = s;
        cbOutDelOn[static_cast<size_t>(o)] = on;
    }
    cbDelLinkOn = new QCheckBox(QStringLiteral("Stack Link"), this);
    cbDelLinkOn->setObjectName("cbDelLinkOn");
    cbDelLinkOn->setGeometry(outX, RowTop(6) + 2, kEditWidth + 40, 20);

    // Bindings of screen 8 and the editors.
    auto editor = [&](QLineEdit* e, SpinButtons* s, const std::string& name) -> ValueEditor* {
        // The lookup uses SCREEN_LONGDELAY and the box's name, so inputs use DelayA..DelaySum and
        // outputs LDelay1..6.
        ControlBinding* b = screens_.Find(SCREEN_LONGDELAY, name);
        auto* ed = new ValueEditor(e, b, DelayEditorRules(false, mode, factors), this);
        ed->attachSpin(s);
        // Both hooks redraw the markers, so a typed value, a spin step and a refresh from the
        // model all move the marker.
        ed->afterChange = [this](int) { DrawMarkers(); };
        ed->afterRefresh = [this](int) { DrawMarkers(); };
        return ed;
    };
    for (int i = 0; i < 4; ++i) {
        DelayEditors[static_cast<size_t>(i)] =
            editor(DelayEdits[static_cast<size_t>(i)], DelaySpins[static_cast<size_t>(i)], editNames[i]);
        // A switch is bound only when the screen has a control of that name.
        if (ControlBinding* b = screens_.Find(SCREEN_LONGDELAY, "cbInDelOn" + std::to_string(i + 1)))
            BindCheckBox(*b, cbInDelOn[static_cast<size_t>(i)]);
    }
    for (int o = 0; o < 6; ++o) {
        LDelayEditors[static_cast<size_t>(o)] = editor(LDelayEdits[static_cast<size_t>(o)],
                                                       LDelaySpins[static_cast<size_t>(o)],
                                                       "LDelay" + std::to_string(o + 1));
        if (ControlBinding* b = screens_.Find(SCREEN_LONGDELAY, "cbOutDelOn" + std::to_string(o + 1)))
            BindCheckBox(*b, cbOutDelOn[static_cast<size_t>(o)]);
    }
    if (ControlBinding* b = screens_.Find(SCREEN_LONGDELAY, "cbDelLinkOn")) BindCheckBox(*b, cbDelLinkOn);

    // Working values and texts start from the model.
    for (int i = 0; i < 4; ++i) DelayEditors[static_cast<size_t>(i)]->refresh(model_.value(kInputAModix + i, ctl::Delay));
    // Inputs read ctl::Delay of modules kInputAModix+i, outputs of kFirstOutputModix+o, which
    // gives the editors their working values before the first DrawMarkers.
    for (int o = 0; o < 6; ++o)
        LDelayEditors[static_cast<size_t>(o)]->refresh(model_.value(kFirstOutputModix + o, ctl::Delay));

    // Only the row tag is passed on; MarkerDrag and MarkerWheel decide which group it belongs to
    // at call time.
    Ruler->onDrag = [this](int tag, int p) { MarkerDrag(tag, p); };
    Ruler->onWheel = [this](int tag, int steps) { MarkerWheel(tag, steps); };
    // The width reaches past the output switches and the height leaves a row below Stack Link.
    setMinimumSize(outX + kEditWidth + 40, RowTop(7));

    // The output editors start disabled (the page starts with the inputs).
    EnableGroup(InputsShown());
    // When the strips switch groups, the markers are redrawn from InputsShown() and the editors of
    // the group passed in are enabled.
    if (strips_)
        strips_->onLongDelayGroup = [this](bool inputs) {
            DrawMarkers();
            EnableGroup(inputs);
        };
}

// Without strips the local flag, initially true, keeps the inputs group shown.
bool LongDelayPage::InputsShown() const { return strips_ ? strips_->longDelayInputs : localInputs_; }

// Texts are rewritten first, then the markers are placed from the editors' working values, then
// the editable group is set.
void LongDelayPage::Fill() {
    Redisplay();
    DrawMarkers();
    EnableGroup(InputsShown());
}

void LongDelayPage::Redisplay() {
    for (ValueEditor* ed : DelayEditors) ed->redisplay();
    for (ValueEditor* ed : LDelayEditors) ed->redisplay();
}

// The two groups are always complementary: the input boxes, spins and switches follow inputs,
// while the output ones and Stack Link follow its negation.
void LongDelayPage::EnableGroup(bool inputs) {
    for (int i = 0; i < 4; ++i) {
        DelayEdits[static_cast<size_t>(i)]->setEnabled(inputs);
        DelaySpins[static_cast<size_t>(i)]->setEnabled(inputs);
        cbInDelOn[static_cast<size_t>(i)]->setEnabled(inputs);
    }
    for (int o = 0; o < 6; ++o) {
        LDelayEdits[static_cast<size_t>(o)]->setEnabled(!inputs);
        LDelaySpins[static_cast<size_t>(o)]->setEnabled(!inputs);
        cbOutDelOn[static_cast<size_t>(o)]->setEnabled(!inputs);
    }
    cbDelLinkOn->setEnabled(!inputs);
}

// Inputs: marker i gets colour i, and rows from 4 on are hidden. Outputs: each marker takes its
// source's colour, so output 3 fed by C (source 2) shares colour 2 with input C's marker.
void LongDelayPage::DrawMarkers() {
    if (InputsShown()) {
        // Input k's marker in its own colour, level with its box.
        for (int i = 0; i < 4; ++i)
            Ruler->Place(i, i, MarkerLeft(DelayEditors[static_cast<size_t>(i)]->working(), kLongRulerScale), i);
        Ruler->HideRowsFrom(4);
        Ruler->SetRowsDrawn(4);
        return;
    }
    for (int o = 0; o < 6; ++o) {
        const int colour = strips_ ? strips_->OutputImage(o) : model_.value(kFirstOutputModix + o, ctl::Source);
        Ruler->Place(o, colour, MarkerLeft(LDelayEditors[static_cast<size_t>(o)]->working(), kLongRulerScale), o);
    }
    Ruler->SetRowsDrawn(6);
}

void LongDelayPage::MarkerDrag(int tag, int p) {
    const bool inputs = InputsShown();
    // The valid tags depend on the group shown: 0..3 for inputs, 0..5 for outputs, so a tag of 5
    // is ignored while the inputs are shown.
    if (tag < 0 || tag >= (inputs ? 4 : 6)) return;
    ValueEditor* ed = inputs ? DelayEditors[static_cast<size_t>(tag)] : LDelayEditors[static_cast<size_t>(tag)];
    // Text, marker (through afterChange) and model, as a typed value.
    ed->apply(MarkerDragValue(p, kLongRulerScale, LongDelayScale::kMax));
}

void LongDelayPage::MarkerWheel(int tag, int steps) {
    const bool inputs = InputsShown();
    // This applies the same group-dependent tag check as MarkerDrag before stepping the editor of
    // that row.
    if (tag < 0 || tag >= (inputs ? 4 : 6)) return;
    StepEditor(*(inputs ? DelayEditors[static_cast<size_t>(tag)] : LDelayEditors[static_cast<size_t>(tag)]), steps);
}

}  // namespace qsr
