#pragma once
// What every editor page has in common: the model, the screens and the
// channel strips it works with, the showing of its screen, the page's copies
// of its boxes' values, and the makers of its captions, boxes and lists.
//
// Showing a page activates its screen. With strips, ChannelStrips::PageShown
// does that (and sets the selector buttons) and then runs the page's
// showPage(); without strips (tests), onShown runs activateScreen() (the
// screen for the model's selected module) and showPage() itself.
//
//   class LimiterPage : public EditorPage {
//       LimiterPage(..) : EditorPage(parent, model, screens, strips, SCREEN_LIMITER) { .. }
//       void showPage() override { .. }   // meters, graph, marked row
//   };
//   KeepCopy(thresholdEditor, LimThresIndex[o], [this](bool byUser) { .. });

#include <QWidget>

#include <functional>
#include <span>
#include <string_view>

#include "model/screens.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace qsr {

class ChannelStrips;
class SpinButtons;
class ValueEditor;

class EditorPage : public QWidget {
    Q_OBJECT

public:
    // The page's tab shown: its screen activated, then showPage().
    void onShown();

protected:
    // strips may be null (then onShown activates the screen itself).
    EditorPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips, int screen);

    // What the page does once its screen is active (redraws, meters).
    virtual void showPage() {}
    // How a page without strips activates its screen.
    virtual void activateScreen();

    // When a model value equal to the page's copy changes nothing.
    enum class CopyRefresh { Always, WhenChanged };
    // The page's copy of a box's value (what its handles and graphs are drawn
    // from): a value the user gives in the box goes to the box's binding and
    // then to the copy, one from the model only to the copy; `then` runs
    // after each (byUser: the value was typed, spun or dragged).
    void KeepCopy(ValueEditor* box, int& copy, std::function<void(bool byUser)> then = {},
                  CopyRefresh refresh = CopyRefresh::Always);

    // A caption (14 pixels high), a value box (21), the spin arrows right of
    // a box, and a drop-down list of texts (21).
    QLabel* MakeCaption(const QString& text, int x, int y, int width);
    QLineEdit* MakeEdit(const char* name, const QString& text, int x, int y, int width);
    SpinButtons* MakeSpin(const char* name, QLineEdit* beside);
    QComboBox* MakeList(const char* name, std::span<const std::string_view> texts, int x, int y, int width);

    Model& model_;
    Screens& screens_;
    ChannelStrips* strips_;

private:
    int screen_;
};

}  // namespace qsr
