#pragma once
// File > Compare With File…, Compare With Preset… and (while linked) Compare
// With Unit…: the editor's settings against a set file, one of its presets
// or the linked unit's current settings (pulled into a model of their own,
// never into the editor's), as `qsr-tool diff` lists them
// (every parameter that differs, by channel and page group, with both texts)
// and the responses of one output drawn one over the other. "Use This Value"
// takes the other side's value for the selected row, or for every row of the
// selected group or channel, as one undo step. The list follows the editor's
// settings while the window is open: every undo step (made, undone, redone)
// and every change the main tick processes lists the differences anew.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editors/settings_diff.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qsr {

class Banks;
class EditHistory;
class FileDialogs;
class Model;
class Prompter;

// The two responses of one output: the editor's (red) and the other side's (blue).
class CompareCurveView : public QWidget {
    Q_OBJECT
public:
    explicit CompareCurveView(QWidget* parent = nullptr);
    void setCurves(const GraphCurve& current, const GraphCurve& other);
    QSize sizeHint() const override { return {420, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GraphCurve current_{};
    GraphCurve other_{};
};

class CompareWindow : public QDialog {
    Q_OBJECT
public:
    // `other` is compared with the editor's model; `what` names it ("set file
    // show.xpc", "Internal preset 3 \"STAGE\"").
    CompareWindow(Model& model, EditHistory& history, std::unique_ptr<Model> other, const QString& what,
                  QWidget* parent = nullptr);
    ~CompareWindow() override;

    // The differences now shown (after every use of a value they are new).
    const SettingsDiff& differences() const { return diff_; }
    QTreeWidget* tree() const { return tree_; }
    // The line above the list: how many parameters differ, the largest
    // response difference.
    QString summary() const;
    // Takes the other side's values of the selected item (a row, a group or
    // a channel) as one undo step; false when nothing is selected.
    bool useSelected();
    // Recomputes the differences (the editor's settings may have changed).
    void refresh();
    // The editor's settings changed (an edit, an undo, a load, the unit):
    // the list follows once the model has processed the change.
    void settingsChanged();
    // The other side is the linked unit: from now on it follows what the
    // unit is known to hold (an edit or an undo that reached it, a knob
    // turned on it, its settings taken or sent whole).
    void followUnit();
    bool followsUnit() const { return followsUnit_; }
    // Takes what the editor learned of the unit's values since the last
    // look; lists the differences anew when something changed.
    void takeUnitNews();
    // "Use This Value" refused (greyed, `why` as its tip) until released:
    // while the link question is open, a value used would be sent to a unit
    // whose link is not decided yet.
    void holdUse(const QString& why);
    void releaseUse();
    bool useHeld() const { return useHeld_; }
    QPushButton* useButton() const { return useButton_; }
    // Moves (and if need be narrows) the window to the side of `other` with
    // the most room on its screen, so that it covers none of `other`.
    void placeBeside(const QWidget* other);

private:
    void onOutputChanged();
    void refreshWhenSettled();
    // Lists the differences anew, keeping the row chosen where it is still listed.
    void ListDifferences();
    bool refreshQueued_ = false;
    bool followsUnit_ = false;
    bool useHeld_ = false;
    std::vector<int> unitKnown_;  // per control, the unit's value as last taken
    bool listedNone_ = true;  // the list was never filled
    Model& model_;
    EditHistory& history_;
    std::unique_ptr<Model> other_;
    SettingsDiff diff_;
    QLabel* summary_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* useButton_ = nullptr;
    QComboBox* output_ = nullptr;
    CompareCurveView* curves_ = nullptr;
};

// The menu items. Opens the windows; the file and preset come from the
// editor's file dialogs and banks.
class CompareMenu : public QObject {
    Q_OBJECT
public:
    // Adds "Compare With File…", "Compare With Preset…" and "Compare With
    // Unit…" to `menu` before `before`; the last is enabled only while linked
    // (checked each time the menu opens).
    CompareMenu(QMenu* menu, QAction* before, Model& model, Banks& banks, EditHistory& history,
                FileDialogs& dialogs, Prompter& prompter, QWidget* parent);

    // Opens the window for a set file / a preset (bank 0 Internal, 1 Card;
    // number 0..59); nullptr (after telling why) when it cannot be read or is empty.
    CompareWindow* compareWithFile(const std::string& path);
    CompareWindow* compareWithPreset(int bank, int number);

    void onCompareWithFileTriggered();
    void onCompareWithPresetTriggered();
    void onCompareWithUnitTriggered();
    // The user's edits that changes made at the unit overruled on a relink:
    // "Compare With Your Overruled Edits…" shows them against the editor's
    // settings, to be sent deliberately.
    struct OverruledEdit {
        int modix = 0;
        int mcix = 0;
        int yours = 0;
    };
    void setOverruledEdits(std::vector<OverruledEdit> edits);
    CompareWindow* onCompareWithOverruledTriggered();
    QAction* overruledItem() const { return overruledItem_; }

    // Installed by the application while a unit can be reached: pulls the
    // unit's current settings without taking them (`done` gets the image as
    // the unit sent it, empty when the pull failed); false when the pull
    // could not start (a transfer under way, no unit).
    std::function<bool(std::function<void(std::vector<uint8_t>)> done)> pullUnitImage;
    // The linked unit's name as shown ("UNIT 1 (2)").
    std::function<std::string()> unitName;
    // True while the editor is linked (and the pull is installed).
    bool unitReachable() const;
    // Enables "Compare With Unit…" while linked.
    void updateUnitItem();
    // The editor's settings changed: every open window follows.
    void settingsChanged();
    // A tick of the main window: every open comparison with the unit takes
    // what the editor learned of the unit's values meanwhile.
    void unitNews();
    QAction* unitItem() const { return unitItem_; }
    // Opens the window for an image of current settings as the unit sent
    // it; nullptr (after telling why) when it is empty or cannot be read.
    // `parent`: the window it belongs to (a question that stays open while
    // it is looked at); null: the main window.
    CompareWindow* compareWithUnitImage(std::vector<uint8_t> image, const std::string& name,
                                        QWidget* parent = nullptr);

private:
    CompareWindow* open(std::unique_ptr<Model> other, const QString& what, QWidget* parent = nullptr);
    Model& model_;
    Banks& banks_;
    EditHistory& history_;
    FileDialogs& dialogs_;
    Prompter& prompter_;
    QWidget* parent_;
    QAction* overruledItem_ = nullptr;
    std::vector<OverruledEdit> overruled_;
    QAction* unitItem_ = nullptr;
    std::vector<QPointer<CompareWindow>> unitWindows_;  // the comparisons with the unit
};

}  // namespace qsr
