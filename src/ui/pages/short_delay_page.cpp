/*
 * Builds one row per output, six in all, each with a short delay edit and spin, and places a
 * DelayRuler holding a marker per output. On the right it adds each output's polarity box and
 * phase edit, and it binds all of these to the short-delay screen. The delay editors convert
 * values through two lambdas evaluated on each use: the display mode from the main window and the
 * temperature factors from the model. Every delay change or refresh redraws the markers. Dragging
 * or wheeling a marker goes back through that row's editor, so text, model and marker stay in
 * step. Showing the page calls Fill, which redisplays the delay texts in the current unit and
 * redraws the markers.
 */
#include "ui/pages/short_delay_page.h"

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

QLabel* Caption(QWidget* parent, const QString& text, int x, int y, int w, bool bold = false) {
    return DelayPageCaption(parent, text, x, y, w, bold);
}

}  // namespace

ShortDelayPage::ShortDelayPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips,
                               std::function<int()> delayMode)
    : EditorPage(parent, model, screens, strips, SCREEN_SHORTDELAY), delayMode_(std::move(delayMode)) {
    setObjectName("ShortDelayPage");
    // With no mode callback the delays are shown as times.
    auto mode = [this] { return delayMode_ ? delayMode_() : int(kDelayTime); };
    // The factors are read from the model at each conversion, so a new temperature takes effect at
    // the next redisplay.
    auto factors = [this] { return ModelDelayFactors(model_); };

    // Left: the short delays.
    const int delayX = 18;
    const int delayW = 72;
    Caption(this, QStringLiteral("Short delay"), 4, kHeaderTop, 100, true);
    for (int o = 0; o < 6; ++o) {
        const int y = RowTop(o);
        Caption(this, QString::number(o + 1), 4, y + 2, 12, true);
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("SDelay%1").arg(o + 1));
        e->setGeometry(delayX, y, delayW, kEditHeight);
        auto* s = new SpinButtons(this);
        s->setObjectName(QStringLiteral("SDelaySpin%1").arg(o + 1));
        s->setGeometry(delayX + delayW, y, 15, kEditHeight);
        SDelayEdits[static_cast<size_t>(o)] = e;
        SDelaySpins[static_cast<size_t>(o)] = s;
    }

    // Middle: the ruler.
    const int rulerX = delayX + delayW + 22;
    std::array<int, 6> tops{};
    // Marker rows sit two pixels above each edit's top so that they line up with the text.
    for (int r = 0; r < 6; ++r) tops[static_cast<size_t>(r)] = RowTop(r) - 2;
    Ruler = new DelayRuler(this, QStringLiteral("S"), tops);
    // RowTop(6) is the top of a seventh row, so the ruler reaches just below the sixth output.
    Ruler->setGeometry(rulerX, 0, Ruler->width(), RowTop(6));

    // Right: polarity and phase.
    const int polX = rulerX + Ruler->width() + 10;
    const int phaseX = polX + 90;
    const int phaseW = 46;
    Caption(this, QStringLiteral("Inverted polarity"), polX, kHeaderTop, phaseX - polX + 12, true);
    Caption(this, QStringLiteral("Phase"), phaseX + 14, kHeaderTop, 46, true);
    for (int o = 0; o < 6; ++o) {
        const int y = RowTop(o);
        auto* pol = new QCheckBox(QStringLiteral("  %1 ").arg(o + 1), this);
        pol->setObjectName(QStringLiteral("InvPol%1").arg(o + 1));
        pol->setGeometry(polX, y + 1, phaseX - polX - 4, 20);
        InvPol[static_cast<size_t>(o)] = pol;
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Phase%1").arg(o + 1));
        e->setGeometry(phaseX, y, phaseW, kEditHeight);
        auto* s = new SpinButtons(this);
        s->setObjectName(QStringLiteral("PhaseSpin%1").arg(o + 1));
        s->setGeometry(phaseX + phaseW, y, 15, kEditHeight);
        PhaseEdits[static_cast<size_t>(o)] = e;
        PhaseSpins[static_cast<size_t>(o)] = s;
    }

    // Bindings of screen 7 and the editors.
    for (int o = 0; o < 6; ++o) {
        const std::string n = std::to_string(o + 1);
        // The DelayEditorRules take both lambdas rather than their values, so the mode and factors
        // are read anew each time.
        auto* sd = new ValueEditor(SDelayEdits[static_cast<size_t>(o)], screens_.Find(SCREEN_SHORTDELAY, "SDelay" + n),
                                   DelayEditorRules(true, mode, factors), this);
        sd->attachSpin(SDelaySpins[static_cast<size_t>(o)]);
        // Typed or spun values and values coming from the model both move the marker, so the ruler
        // follows every path.
        sd->afterChange = [this](int) { DrawMarkers(); };
        sd->afterRefresh = [this](int) { DrawMarkers(); };
        SDelayEditors[static_cast<size_t>(o)] = sd;
        auto* ph = new ValueEditor(PhaseEdits[static_cast<size_t>(o)], screens_.Find(SCREEN_SHORTDELAY, "Phase" + n),
                                   ControlEditorRules(model_, kFirstOutputModix + o, ctl::Phase), this);
        ph->attachSpin(PhaseSpins[static_cast<size_t>(o)]);
        PhaseEditors[static_cast<size_t>(o)] = ph;
        // The polarity box is bound only when the screen has a binding for it.
        if (ControlBinding* b = screens_.Find(SCREEN_SHORTDELAY, "InvPol" + n)) BindCheckBox(*b, InvPol[static_cast<size_t>(o)]);
    }
    // Working values and texts start from the model.
    for (int o = 0; o < 6; ++o) {
        // The starting texts and check states come from each output's module, which is the first
        // output module plus o.
        SDelayEditors[static_cast<size_t>(o)]->refresh(model_.value(kFirstOutputModix + o, ctl::ShortDelay));
        PhaseEditors[static_cast<size_t>(o)]->refresh(model_.value(kFirstOutputModix + o, ctl::Phase));
        InvPol[static_cast<size_t>(o)]->setChecked(model_.value(kFirstOutputModix + o, ctl::Polarity) != 0);
    }

    // The ruler reports the row tag given in DrawMarkers, which is the output index.
    Ruler->onDrag = [this](int tag, int p) { MarkerDrag(tag, p); };
    Ruler->onWheel = [this](int tag, int steps) { MarkerWheel(tag, steps); };
    // The width covers the last phase spin, which is 15 wide, plus a 4 pixel margin, and the
    // height reaches just below the sixth row.
    setMinimumSize(phaseX + phaseW + 19, RowTop(6) + 4);
}


void ShortDelayPage::Fill() {
    Redisplay();
    DrawMarkers();
}

void ShortDelayPage::Redisplay() {
    // Only the delay texts depend on the unit and the factors, so the phase texts are left as they
    // are.
    for (ValueEditor* ed : SDelayEditors) ed->redisplay();
}

void ShortDelayPage::DrawMarkers() {
    for (int o = 0; o < 6; ++o) {
        // The marker colour comes from the strips' output image when there are strips; otherwise
        // it is the output's source value from the model.
        const int colour = strips_ ? strips_->OutputImage(o) : model_.value(kFirstOutputModix + o, ctl::Source);
        // The position uses the editor's working value on the short ruler scale, and the row index
        // is passed as the tag reported back on drag and wheel.
        Ruler->Place(o, colour, MarkerLeft(SDelayEditors[static_cast<size_t>(o)]->working(), kShortRulerScale), o);
    }
}

void ShortDelayPage::MarkerDrag(int tag, int p) {
    // A tag outside the six rows is ignored.
    if (tag < 0 || tag >= 6) return;
    // Turns the pixel back into a delay on the same ruler scale, with ShortDelayScale::kMax as the
    // top, and applies it through the editor as if typed.
    SDelayEditors[static_cast<size_t>(tag)]->apply(MarkerDragValue(p, kShortRulerScale, ShortDelayScale::kMax));
}

void ShortDelayPage::MarkerWheel(int tag, int steps) {
    if (tag < 0 || tag >= 6) return;
    // The wheel steps the row's editor just as its spin buttons would.
    StepEditor(*SDelayEditors[static_cast<size_t>(tag)], steps);
}

}  // namespace qsr
