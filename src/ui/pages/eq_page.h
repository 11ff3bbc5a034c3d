#pragma once
// The EQ tab: the parametric equaliser of the selected channel (inputs A, B,
// C, Sum or outputs 1..6), up to nine bands. A band is picked by number; its
// gain, frequency, type and Q or shelf slope are edited in the boxes; the
// whole EQ is switched on or off; bands are added and deleted through the
// context menu (or Insert / Ctrl+Delete); the graph ChartEq shows the summed
// response with a draggable handle per band (left-right: frequency,
// up-down: gain).
//
// What the main window does with it:
//   auto* page = new EqPage(Eq, model, screens, strips, Add, Delete);
//   PageShown(SCREEN_EQ) on the strips runs the page's part of onShown.
// The selected channel lives in the strips (selectedChannel), shared with the
// Dyn 1 and Dyn 2 pages.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <array>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class ChannelStrips;
class EqGraph;
class GraphHandle;
class ResponseGraphFrame;
class SpinButtons;
class ValueEditor;

class EqPage : public EditorPage {
    Q_OBJECT
public:
    // add / del: the window's "Add band" and "Delete" actions (the page makes
    // its own when null). strips may be null: the page then keeps the
    // selected channel itself.
    EqPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips = nullptr,
           QAction* add = nullptr, QAction* del = nullptr);

    // Selects band b: the model learns it, the page shows it, and a flat
    // last band disappears when another band is selected.
    void SelectBand(int b);
    // Shows band b's values in the boxes and highlights its handle.
    void ShowBand(int b);
    // "Q" with the Q box for a parametric band, else "Slope" with the list.
    void ShowQOrSlope(bool parametric);

    // Band number box and arrows.
    void onEqBandSpinDown();
    void onEqBandSpinUp();
    void onEqBandEdited();
    // Context menu.
    void onBandMenuAboutToShow();  // recomputes the items' enables
    void onAddBandTriggered();
    void onDeleteBandTriggered();

    // Applies a gain or frequency index to the selected band: text, handle,
    // model, graph (the drag and the boxes end here).
    void ApplyGain(int index);
    void ApplyFrequency(int index);
    // The mouse wheel over band b's handle: selects the band, then moves a
    // parametric band's Q by `steps` (narrower away from the user) or sets a
    // shelf's slope (12 dB/Oct away from the user, 6 dB/Oct towards).
    void WheelBand(int band, int steps);

    // The channel shown (modix 1..10).
    int Modix() const;
    // Shows channel c (0..9: A, B, C, Sum, 1..6), as its selector does.
    void SelectChannel(int c);
    // A handle's centre in graph coordinates.
    QPoint HandleCentre(int band) const;
    QPoint GraphOrigin() const;

    int EqBandCount = 1;
    int CurrentBand = 0;
    std::array<int, 9> EqGainIndex{};
    std::array<int, 9> EqFreqIndex{};
    int EqQIndex = 0;
    bool EqDragging = false;

    QCheckBox* cbEqOn = nullptr;
    QLineEdit* EditEqNr = nullptr;
    SpinButtons* EqNrSpin = nullptr;
    QLineEdit* EqGain = nullptr;
    SpinButtons* EqGainSpin = nullptr;
    QLineEdit* EqFreq = nullptr;
    SpinButtons* EqFreqSpin = nullptr;
    QLabel* lblQdB = nullptr;
    QLineEdit* EqQ = nullptr;
    SpinButtons* EqQSpin = nullptr;
    QComboBox* EqdB = nullptr;
    QComboBox* EqKind = nullptr;
    EqGraph* ChartEq = nullptr;
    ResponseGraphFrame* ChartEqFrame = nullptr;
    QMenu* bandMenu = nullptr;
    QAction* Addband = nullptr;     // menu item "Add band"
    QAction* DeleteBand = nullptr;  // menu item "Delete band"
    QAction* AddAction = nullptr;
    QAction* DeleteAction = nullptr;
    std::array<GraphHandle*, 9> ImgBand{};
    ValueEditor* GainEditor = nullptr;
    ValueEditor* FreqEditor = nullptr;
    ValueEditor* QEditor = nullptr;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The EQ tab shown: the selected channel's values shown, its selected
    // band selected again.
    void showPage() override;
    void activateScreen() override;
    ControlBinding* Binding(const char* name) const;
    ControlBinding* GainBinding(int band) const;
    ControlBinding* FreqBinding(int band) const;
    void SetBandCount(int count);
    void PlaceHandle(int band);
    void Repaint();
    bool AddAllowed() const;

    int ownChannel_ = 0;
};

}  // namespace qsr
