#pragma once
// The Display tab: the overall response of the six outputs (ChartDisplay),
// the current preset (bank, number, name, lock image, "Edited !"), the output
// configuration and the four input names, which are edited here.
//
// What the main window does with it:
//   auto* page = new DisplayPage(Display, model, screens, banks, strips);
//   page->syncToPc = [..] { onSyncToPcTriggered(); };
//   PageShown(SCREEN_DISPLAY) on the strips runs onShown's page part
//   (graph repaint, preset information); onShown() does all of it.
//   after a store, recall, preset or set load: page->RefreshPresetInfo();
//   the main timer: page->SetEditedShown(model.edited() || model.EditedFromFile);

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <functional>

#include "model/screens.h"
#include "ui/pages/editor_page.h"

namespace qsr {

class Banks;
class ChartDisplay;
class ChannelStrips;
class NameEditor;
class ResponseGraphFrame;

class DisplayPage : public EditorPage {
    Q_OBJECT
public:
    // strips may be null (then onShown activates screen 10 itself).
    DisplayPage(QWidget* parent, Model& model, Screens& screens, Banks& banks, ChannelStrips* strips = nullptr);

    // Bank, number, name, lock, edited mark, configuration and input names.
    void RefreshPresetInfo();
    // The "Edited !" label.
    void SetEditedShown(bool shown);
    // Commits the name box of input t (0..3), as leaving the box does.
    void onChannelNameEdited(int t);

    // Runs the main window's onSyncToPcTriggered after an input name changed.
    std::function<void()> syncToPc;

    ChartDisplay* Chart = nullptr;         // ChartDisplay
    ResponseGraphFrame* ChartFrame = nullptr;
    QLabel* bankLabel = nullptr;
    QLabel* presetNumberLabel = nullptr;
    QLabel* presetNameLabel = nullptr;
    QLabel* PLockimg = nullptr;
    QLabel* Ledited = nullptr;
    QLabel* stCurConfig = nullptr;
    std::array<QLineEdit*, 4> NameEdits{};  // EditAname, EditBname, EditCname, EditSname
    std::array<NameEditor*, 4> NameEditors{};

private:
    // Display tab shown: graph repainted, preset information refreshed.
    void showPage() override;

    Banks& banks_;
};

}  // namespace qsr
