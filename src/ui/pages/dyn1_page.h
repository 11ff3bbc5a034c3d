#pragma once
// The Dyn 1 tab: the dynamic EQ band of the selected channel (on/off, gain,
// frequency, type, Q or shelf slope) with its static response on ChartDyn
// and one drag handle (dynEqHandle) for frequency and gain.
//
// What the main window does with it:
//   auto* page = new Dyn1Page(Dyn1, model, screens, strips);
//   showing the tab runs strips->PageShown(SCREEN_DYN1), which activates the
//   Dyn 1 screen for the selected channel and then the page's own part
//   (onShown without a strips object does both).

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "editors/response.h"
#include "model/screens.h"
#include "ui/pages/editor_page.h"
#include "widgets/response_graph.h"

namespace qsr {

class ChannelStrips;
class DragTracker;
class SpinButtons;
class ValueEditor;

// The dynamic band's response on the EQ scale. The curve is computed when
// the band's settings differ from those of the last paint, so a repaint
// without a change only draws.
class ChartDyn : public ResponseGraph {
    Q_OBJECT

public:
    explicit ChartDyn(QWidget* parent = nullptr);
    // The model and the channel module (1..10) whose band is drawn.
    void setChannel(Model* model, int modix);
    int channel() const { return modix_; }
    // The rows of the last paint.
    const GraphRows& rows() const { return rows_; }
    // How often the curve was computed (a repaint without change does not).
    int computations() const { return computations_; }

protected:
    void paintGraph(QPainter& p) override;  // ChartDynPaint

private:
    Model* model_ = nullptr;
    int modix_ = 1;
    bool valid_ = false;
    EqBandSettings settings_{};
    GraphCurve curve_{};
    GraphRows rows_{};
    int computations_ = 0;
};

// The handle on the graph: a small box in the channel's colour. While it is
// dragged it is not drawn (it stays under the pointer so that the drag goes
// on).
class Dyn1Handle : public QWidget {
    Q_OBJECT

public:
    explicit Dyn1Handle(QWidget* parent = nullptr);
    void setColour(const QColor& c);
    // false: the handle keeps its place and the mouse but draws nothing.
    void setDrawn(bool drawn);
    bool drawn() const { return drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool drawn_ = true;
};

class Dyn1Page : public EditorPage {
    Q_OBJECT

public:
    // strips may be null (then onShown activates screen 4 itself for the
    // model's selected module).
    Dyn1Page(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips = nullptr);

    // The module the page edits (1..10).
    int ChannelModix() const;
    // ShowQOrSlope: "Q" with the Q box, or "Slope" with the slope list.
    void ShowQOrSlope(bool parametric);
    // Places the handle at the mirrors' frequency and gain.
    void LayoutHandle();
    // Handle position for a frequency and gain index, in page coordinates.
    QPoint HandlePosition(int freqIndex, int gainIndex) const;
    // The graph's top-left corner in page coordinates.
    QPoint GraphOrigin() const;
    // A drag step at a pointer position in page coordinates: frequency,
    // then gain, each handed to the model.
    void DragTo(int x, int y);
    // Settings changed while the page is shown (the main timer's changes):
    // the handle's and the curve's colour follow the channel's source.
    void onModelChanged();

    QCheckBox* cbDynEqOn = nullptr;
    QLineEdit* DynGain = nullptr;
    SpinButtons* DynGainSpin = nullptr;
    QLineEdit* DynFreq = nullptr;
    SpinButtons* DynFreqSpin = nullptr;
    QLabel* lblDynQdB = nullptr;
    QLineEdit* DynQ = nullptr;
    SpinButtons* DynQSpin = nullptr;
    QComboBox* DynEqdB = nullptr;
    QComboBox* DynKind = nullptr;
    ChartDyn* Chart = nullptr;
    ResponseGraphFrame* ChartFrame = nullptr;
    Dyn1Handle* dynEqHandle = nullptr;
    DragTracker* Drag = nullptr;
    ValueEditor* GainEditor = nullptr;
    ValueEditor* FreqEditor = nullptr;
    ValueEditor* QEditor = nullptr;

    // Mirrors of the bound controls 16, 14 and 15.
    int DynGainIndex = 150;
    int DynFreqIndex = 0;
    int DynQIndex = 0;
    bool Dragging = false;

private:
    // Tab shown: handle and graph for the selected channel.
    void showPage() override;
    void Repaint();
    QColor ChannelColour() const;
};

// Source colour of a channel module: inputs their own, outputs their source's.
QColor ChannelSourceColour(const Model& model, int modix);

}  // namespace qsr
