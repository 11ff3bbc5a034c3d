#pragma once
// The Routing tab, the page shown first: the signal flow as a diagram. The
// four input lines on the left, a connector picture, and one line per output
// in the colour of the input feeding it, with that output's source list. The
// buttons on the lines jump to the page that edits that stage and choose
// the channel there.
//
// What the main window does with it:
//   auto* page = new RoutingPage(Routing, model, screens, strips);
//   page->jumpTo = [..](int screen) { show the tab of that screen };
//   connect sourceChanged to whatever colours follow an output's source.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class ChannelStrips;

class RoutingPage : public EditorPage {
    Q_OBJECT
public:
    RoutingPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips);

    // onRoutingChanged: a list's new entry goes to the output's source, then
    // the diagram is redrawn.
    void onRoutingChanged(int output, int index);
    // Redraws the connector picture, the output lines and the selector
    // colours from the lists.
    void RedrawDiagram();

    // Jump buttons (tags as on the page).
    void onDelayJumpClicked(int tag);  // 0 inputs, 1 outputs: Long Delay page
    void onEqJumpClicked(int tag);     // channel 0..9: EQ page
    void onDynEqJumpClicked(int tag);    // channel 0..9: Dyn 1 page
    void onXOverJumpClicked(int tag);  // output 0..5: X-Over page
    void onLimiterJumpClicked(int tag);   // output 0..5: Limiter page

    // Shows the tab of a screen (SCREEN_EQ, ...).
    std::function<void(int screen)> jumpTo;

    // Widgets.
    std::array<QFrame*, 4> InputLines{};           // LijnA, LijnB, LijnC, LijnSum
    QLabel* ImgRout = nullptr;                      // the connector picture
    std::array<std::array<QFrame*, 4>, 6> OutLines{};  // [output][source]: Red, Yellow, Blue, Green
    std::array<QComboBox*, 6> RoutingLists{};       // Routing1..6
    std::array<QPushButton*, 4> InEq{};             // REqA, REqB, REqC, REqSum
    std::array<QPushButton*, 4> InDynEq{};          // RDEqA, RDEqB, RDEqC, Button3
    std::array<QPushButton*, 4> InDelay{};          // RDelayA .. RDelaySum
    std::array<QPushButton*, 6> OutEq{};            // REq1..6
    std::array<QPushButton*, 6> OutDynEq{};         // RDEq1..6
    std::array<QPushButton*, 6> OutDelay{};         // RDelay1..6
    std::array<QPushButton*, 6> OutXOver{};         // RXOver1..6
    std::array<QPushButton*, 6> OutLimiter{};       // RDlim1..6

    // Where the picture sits on the page.
    QPoint DiagramOrigin() const { return ImgRout ? ImgRout->pos() : QPoint(); }

signals:
    // Output `output`'s source changed (0..3), by the user or the model.
    void sourceChanged(int output, int source);

private:
    // Routing tab shown: the diagram redrawn.
    void showPage() override { RedrawDiagram(); }
    QPushButton* MakeJump(const QString& name, const QString& caption, int tag, QPoint at, int width);
    void SelectChannel(int channel);
    void Jump(int screen);

};

}  // namespace qsr
