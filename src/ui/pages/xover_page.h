#pragma once
// The X-Over tab: the crossover of one output at a time (its name, its
// high-pass and low-pass type and frequency, the crossover link switch) and
// the graph XOGraph with the curves of every output fed from the same source
// as the selected one, each with a draggable handle per filter frequency.
//
// What the main window does with it:
//   auto* page = new XOverPage(XOver, model, screens, strips);
//   PageShown(SCREEN_XOVER) on the strips runs the page's part of onShown.
// The selected output (CurrentOutput) lives in the strips (currentOutput),
// shared with the Limiter page.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <array>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class ChannelStrips;
class CrossoverGraph;
class DragTracker;
class GraphHandle;
class ResponseGraphFrame;
class SpinButtons;
class ValueEditor;

class XOverPage : public EditorPage {
    Q_OBJECT
public:
    static constexpr int kHighPass = 0;  // CurrentHandle and the first index of XoFreqIndex
    static constexpr int kLowPass = 1;

    // strips may be null: the page then keeps the selected output itself.
    XOverPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips = nullptr);

    // Makes output o (0..5) the page's output, h (kHighPass / kLowPass) the
    // handle a drag moves; rebinds the page and lays out the handles.
    void SelectOutput(int o, int h);
    // Shows the handles of the outputs fed from the selected output's source,
    // one row of handles per output, and hides the others.
    void LayoutXoHandles();
    // A new frequency index of the selected output's side typed, spun or
    // dragged: text, handle, model, graph.
    void XoFrequencyEdited(int side);
    // A frequency index came from the model.
    void onCrossoverFrequencyChanged(int output, int side);
    // The mouse wheel over a handle: the handle becomes the selected one and
    // its frequency moves by `steps` grid steps.
    void WheelHandle(int output, int side, int steps);

    int CurrentOutput() const;
    int CurrentHandle = kLowPass;
    std::array<std::array<int, 2>, 6> XoFreqIndex{};  // per output: HP, LP index
    bool XoDragging = false;

    // Handle k = 0..11 (ImgX1..ImgX12): output k / 2, high-pass when k is even.
    GraphHandle* Handle(int k) const { return ImgX[static_cast<size_t>(k)]; }
    static int HandleIndex(int output, int side) { return 2 * output + side; }
    // A handle's top-left corner in graph coordinates.
    QPoint HandleGraphPos(int k) const;
    // The graph's origin inside the frame (the handles' parent).
    QPoint GraphOrigin() const;

    QComboBox* BandName = nullptr;
    QComboBox* HPType = nullptr;
    QComboBox* LPType = nullptr;
    QLineEdit* HPFreqEdit = nullptr;
    QLineEdit* LPFreqEdit = nullptr;
    SpinButtons* HPFreqSpin = nullptr;
    SpinButtons* LPFreqSpin = nullptr;
    QCheckBox* cbXOLink = nullptr;
    CrossoverGraph* XOGraph = nullptr;
    ResponseGraphFrame* XOGraphFrame = nullptr;
    std::array<GraphHandle*, 12> ImgX{};
    std::array<ValueEditor*, 2> FreqEditors{};  // HPFreqEdit, LPFreqEdit

private:
    // The X-Over tab shown: the current output selected with its low-pass
    // handle (which activates the screen for that output).
    void showPage() override;
    void activateScreen() override {}
    ControlBinding* HandleBinding(int output, int side) const;
    void SetCurrentOutput(int o);
    void PlaceHandle(int output, int side);
    void Repaint();

    int ownOutput_ = 0;
    std::array<int, 6> handleTop_{};  // per output, graph coordinates
};

}  // namespace qsr
