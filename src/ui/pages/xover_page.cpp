/*
 * Builds the crossover tab. The left column holds the output name, the high-pass and low-pass type
 * lists and frequency editors, and the link box, and a CrossoverGraph sits in a frame holding two
 * handles per output. XoFreqIndex mirrors each handle's frequency index. It is fed by the handle
 * bindings' updateHandler, by dragging and by the frequency editors, and every path ends by
 * placing the handle and repainting. One output is selected at a time, kept in the strips when
 * present and otherwise here. SelectOutput re-reads every mirror, points the two editors at that
 * output's bindings and lays out the handles of the outputs that share its source.
 */
#include "ui/pages/xover_page.h"

#include <QLabel>

#include "editors/response.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "ui/wheel_boxes.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

namespace qsr {

XOverPage::XOverPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_XOVER) {
    setObjectName("XOverPage");

    // Left column: name, filter types and frequencies, link switch.
    MakeCaption(QStringLiteral("Out name"), 8, 2, 90);
    BandName = MakeList("BandName", kBandNameTexts, 8, 16, 96);
    MakeCaption(QStringLiteral("HP filter"), 8, 40, 90);
    HPType = MakeList("HPType", kHighPassTypeTexts, 8, 54, 86);
    HPFreqEdit = MakeEdit("HPFreqEdit", QStringLiteral("20 Hz"), 8, 79, 70);
    HPFreqSpin = MakeSpin("HPFreqSpin", HPFreqEdit);
    MakeCaption(QStringLiteral("LP filter"), 8, 113, 90);
    LPType = MakeList("LPType", kLowPassTypeTexts, 8, 127, 86);
    LPFreqEdit = MakeEdit("LPFreqEdit", QStringLiteral("20 Hz"), 8, 152, 70);
    LPFreqSpin = MakeSpin("LPFreqSpin", LPFreqEdit);
    cbXOLink = new QCheckBox(QStringLiteral("Link"), this);
    cbXOLink->setObjectName("cbXOLink");
    cbXOLink->setGeometry(8, 180, 80, 18);

    // The graph in its frame; the handles live in the frame so that a handle
    // at the graph's edge is not cut in half.
    XOGraph = new CrossoverGraph;
    XOGraph->setModel(&model_);
    XOGraphFrame = new ResponseGraphFrame(XOGraph, this);
    XOGraphFrame->setObjectName("XOGraphFrame");
    const QSize frame = XOGraphFrame->sizeHint();
    XOGraphFrame->setGeometry(110, 2, frame.width(), frame.height());
    // The height is at least 200, so the link box at y 180 with height 18 fits in the left column.
    setMinimumSize(110 + frame.width() + 2, std::max(frame.height() + 4, 200));

    // Bindings of screen 2.
    if (ControlBinding* b = screens_.Find(SCREEN_XOVER, "cbXOLink")) BindCheckBox(*b, cbXOLink);
    if (ControlBinding* b = screens_.Find(SCREEN_XOVER, "BandName")) BindList(*b, BandName);
    // Both type lists are found by their object names; a refresh repaints the graph only when it
    // reports a change.
    for (QComboBox* list : {HPType, LPType}) {
        if (ControlBinding* b = screens_.Find(SCREEN_XOVER, list->objectName().toStdString()))
            BindList(*b, list, [this](int) { Repaint(); }, [this](bool changed) {
                if (changed) Repaint();
            });
    }

    for (int o = 0; o < kOutputCount; ++o) {
        for (int side : {kHighPass, kLowPass}) {
            // HandleIndex combines output and side into one handle number k. The handle named
            // ImgX(k+1) matches the binding that HandleBinding finds.
            const int k = HandleIndex(o, side);
            auto* h = new GraphHandle(XOGraphFrame);
            h->setObjectName(QStringLiteral("ImgX%1").arg(k + 1));
            ImgX[static_cast<size_t>(k)] = h;
            ControlBinding* b = HandleBinding(o, side);
            if (b) {
                AttachWidget(*b, h);
                // A value coming from the model updates the mirror first, then the editor text,
                // the handle and the graph.
                b->updateHandler = [this, o, side](ControlBinding&, int v) {
                    XoFreqIndex[static_cast<size_t>(o)][static_cast<size_t>(side)] = v;
                    onCrossoverFrequencyChanged(o, side);
                };
                // The mirror starts from the binding's value; without a binding it keeps its
                // default.
                XoFreqIndex[static_cast<size_t>(o)][static_cast<size_t>(side)] = b->Value();
            }
            // The tooltip reads the mirror each time it is shown, so it follows later changes.
            h->toolTipText = [this, o, side] {
                return QStringLiteral("Output %1 %2: %3")
                    .arg(o + 1)
                    .arg(side == kHighPass ? QStringLiteral("high-pass") : QStringLiteral("low-pass"))
                    .arg(QString::fromStdString(
                        FrequencyText(XoFreqIndex[static_cast<size_t>(o)][static_cast<size_t>(side)])));
            };
            h->onWheel = [this, o, side](int steps) { WheelHandle(o, side, steps); };
            auto* drag = new DragTracker(h, this);
            // Pressing a handle selects its output and side, so the move handler below writes to
            // this handle through CurrentOutput and CurrentHandle.
            drag->onPress = [this, o, side] {
                SelectOutput(o, side);
                XoDragging = true;
            };
            drag->onMove = [this](int x, int) {
                if (!XoDragging) return;
                // The x position relative to the graph's origin is turned into a frequency index
                // by column.
                const int index = ColumnFrequencyIndex(x - GraphOrigin().x());
                XoFreqIndex[static_cast<size_t>(CurrentOutput())][static_cast<size_t>(CurrentHandle)] = index;
                XoFrequencyEdited(CurrentHandle);
            };
            drag->onRelease = [this] { XoDragging = false; };
        }
    }

    // The frequency boxes edit the selected output through its handles'
    // bindings; an unreadable entry shows the frequency in effect again,
    // without a message.
    QLineEdit* edits[2] = {HPFreqEdit, LPFreqEdit};
    SpinButtons* spins[2] = {HPFreqSpin, LPFreqSpin};
    for (int side : {kHighPass, kLowPass}) {
        EditorRules rules = ControlEditorRules(model_, kFirstOutputModix, side == kHighPass ? ctl::HPFreq : ctl::LPFreq);
        // An unreadable entry shows the frequency in effect again instead of raising an error.
        rules.unreadable = EditorRules::Unreadable::Restore;
        // The editors start without a binding and are pointed at a handle binding right after the
        // loop and on each selection.
        auto* ed = new ValueEditor(edits[side], nullptr, rules, this);
        ed->attachSpin(spins[side]);
        // Writes the new index to the selected output's mirror, then moves that handle and
        // repaints the graph.
        ed->afterChange = [this, side](int v) {
            XoFreqIndex[static_cast<size_t>(CurrentOutput())][static_cast<size_t>(side)] = v;
            PlaceHandle(CurrentOutput(), side);
            Repaint();
        };
        FreqEditors[static_cast<size_t>(side)] = ed;
    }
    // Until an output is selected, the editors work on output 0's handles.
    FreqEditors[kHighPass]->setBinding(HandleBinding(0, kHighPass), false);
    FreqEditors[kLowPass]->setBinding(HandleBinding(0, kLowPass), false);
}

ControlBinding* XOverPage::HandleBinding(int output, int side) const {
    // Finds the binding named ImgX(k+1), the same name the handle widget carries.
    return screens_.Find(SCREEN_XOVER, "ImgX" + std::to_string(HandleIndex(output, side) + 1));
}

// When strips exist, the selected output is kept there and shared with them; otherwise it is kept
// here.
int XOverPage::CurrentOutput() const { return strips_ ? strips_->currentOutput : ownOutput_; }

void XOverPage::SetCurrentOutput(int o) {
    if (strips_)
        strips_->currentOutput = o;
    else
        ownOutput_ = o;
}

QPoint XOverPage::GraphOrigin() const { return XOGraphFrame->graphOrigin(); }

QPoint XOverPage::HandleGraphPos(int k) const { return Handle(k)->pos() - GraphOrigin(); }

void XOverPage::Repaint() { XOGraph->update(); }

// Showing the page selects the current output again with the low-pass handle active, which
// refreshes the mirrors from their bindings.
void XOverPage::showPage() { SelectOutput(CurrentOutput(), kLowPass); }

void XOverPage::SelectOutput(int o, int h) {
    // An output out of range leaves the selection unchanged.
    if (o < 0 || o >= kOutputCount) return;
    const int previous = CurrentOutput();
    for (int side : {kHighPass, kLowPass}) Handle(HandleIndex(previous, side))->setOpaque(false);
    SetCurrentOutput(o);
    CurrentHandle = h == kHighPass ? kHighPass : kLowPass;
    // Presses the strip selector in bit 4 + o; for example, output 0 is bit 4, which is 16.
    if (strips_) strips_->PressSelectors(1u << (4 + o));
    Activate(screens_, SCREEN_XOVER, kFirstOutputModix + o);
    // The handle mirrors follow the model (a set loaded while the page was
    // hidden reaches the fixed bindings only with the next refresh).
    for (int i = 0; i < kOutputCount; ++i)
        for (int side : {kHighPass, kLowPass})
            if (ControlBinding* b = HandleBinding(i, side))
                XoFreqIndex[static_cast<size_t>(i)][static_cast<size_t>(side)] = b->Value();
    // The two editors move to the new output's bindings and show its mirrored frequencies.
    for (int side : {kHighPass, kLowPass}) {
        FreqEditors[static_cast<size_t>(side)]->setBinding(HandleBinding(o, side), false);
        FreqEditors[static_cast<size_t>(side)]->refresh(XoFreqIndex[static_cast<size_t>(o)][static_cast<size_t>(side)]);
    }
    XOGraph->setSelected(o);
    LayoutXoHandles();
    Repaint();
}

// Only the outputs sharing the selected output's source are shown. Their n handle pairs are spaced
// 30 pixels apart at 93 − 15n + 30k, which centres them on 78. For example, n = 2 gives 63 and 93,
// and n = 3 gives 48, 78 and 108.
void XOverPage::LayoutXoHandles() {
    const int o = CurrentOutput();
    const int source = model_.output(o).value(ctl::Source);
    int n = 0;
    for (int i = 0; i < kOutputCount; ++i)
        if (model_.output(i).value(ctl::Source) == source) ++n;
    const QColor colour = SourceColour(source);
    int k = 0;
    for (int i = 0; i < kOutputCount; ++i) {
        const bool member = model_.output(i).value(ctl::Source) == source;
        if (member) handleTop_[static_cast<size_t>(i)] = 93 - 15 * n + 30 * k++;
        for (int side : {kHighPass, kLowPass}) {
            GraphHandle* h = Handle(HandleIndex(i, side));
            h->setVisible(member);
            h->setOpaque(false);
            h->setColour(colour);
            if (member) PlaceHandle(i, side);
        }
    }
    // The selected output's handles are drawn opaque and raised above the others.
    for (int side : {kHighPass, kLowPass}) {
        GraphHandle* h = Handle(HandleIndex(o, side));
        h->setOpaque(true);
        h->raise();
    }
}

void XOverPage::PlaceHandle(int output, int side) {
    const int index = XoFreqIndex[static_cast<size_t>(output)][static_cast<size_t>(side)];
    // x is the frequency's column; y is the handle's top plus half its size, so the handle is
    // centred on its row.
    Handle(HandleIndex(output, side))
        ->placeCentre(GraphOrigin(), FrequencyIndexColumn(index), handleTop_[static_cast<size_t>(output)] + GraphHandle::kSize / 2);
}

void XOverPage::XoFrequencyEdited(int side) {
    const int o = CurrentOutput();
    // Text, handle and graph, then the model (also when unchanged: the model
    // ignores an unchanged value).
    FreqEditors[static_cast<size_t>(side)]->apply(XoFreqIndex[static_cast<size_t>(o)][static_cast<size_t>(side)]);
}

void XOverPage::WheelHandle(int output, int side, int steps) {
    // An output out of range or zero steps does nothing.
    if (output < 0 || output >= kOutputCount || steps == 0) return;
    // The handle turned is the selected one, as if it had been clicked.
    if (output != CurrentOutput() || side != CurrentHandle) SelectOutput(output, side);
    // The side is reduced to one of the two editors before stepping.
    StepEditor(*FreqEditors[static_cast<size_t>(side == kHighPass ? kHighPass : kLowPass)], steps);
}

void XOverPage::onCrossoverFrequencyChanged(int output, int side) {
    // Only the selected output's text shows in the editors; the handle of any output is still
    // moved.
    if (output == CurrentOutput())
        FreqEditors[static_cast<size_t>(side)]->refresh(XoFreqIndex[static_cast<size_t>(output)][static_cast<size_t>(side)]);
    PlaceHandle(output, side);
    Repaint();
}

}  // namespace qsr
