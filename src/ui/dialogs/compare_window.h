#pragma once
// File > Compare With File… and Compare With Preset…: the editor's settings
// against a set file or one of its presets, as `qsr-tool diff` lists them
// (every parameter that differs, by channel and page group, with both texts)
// and the responses of one output drawn one over the other. "Use This Value"
// takes the other side's value for the selected row, or for every row of the
// selected group or channel, as one undo step.

#include <QDialog>
#include <QObject>
#include <QString>

#include <memory>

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
    // Takes the other side's values of the selected item (a row, a group or
    // a channel) as one undo step; false when nothing is selected.
    bool useSelected();
    // Recomputes the differences (the editor's settings may have changed).
    void refresh();

private:
    void onOutputChanged();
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
    // Adds "Compare With File…" and "Compare With Preset…" to `menu` before `before`.
    CompareMenu(QMenu* menu, QAction* before, Model& model, Banks& banks, EditHistory& history,
                FileDialogs& dialogs, Prompter& prompter, QWidget* parent);

    // Opens the window for a set file / a preset (bank 0 Internal, 1 Card;
    // number 0..59); nullptr (after telling why) when it cannot be read or is empty.
    CompareWindow* compareWithFile(const std::string& path);
    CompareWindow* compareWithPreset(int bank, int number);

    void onCompareWithFileTriggered();
    void onCompareWithPresetTriggered();

private:
    CompareWindow* open(std::unique_ptr<Model> other, const QString& what);
    Model& model_;
    Banks& banks_;
    EditHistory& history_;
    FileDialogs& dialogs_;
    Prompter& prompter_;
    QWidget* parent_;
};

}  // namespace qsr
