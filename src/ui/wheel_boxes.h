#pragma once
// The mouse wheel over a value box moves its value as the spin arrows do:
// one step per notch (ten with Ctrl or Shift), from the value in effect,
// within the editor's range; a text typed and not yet committed is replaced. The edit goes to the model like an arrow click,
// so the edit history makes it an undo step (notches turned in one go are
// one step).

#include <QObject>
#include <QPointer>

class QWidget;

namespace qsr {

class ValueEditor;

// Moves an editor by `steps` (negative: down) from the value in effect (the
// bound control's, else the editor's working value), clamped to its range.
// True when the value moved.
bool StepEditor(ValueEditor& editor, int steps);

// Lets the wheel step the box of every value editor under `root`.
void InstallBoxWheel(QWidget* root);

class BoxWheel : public QObject {
    Q_OBJECT
public:
    explicit BoxWheel(ValueEditor* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<ValueEditor> editor_;
    int rest_ = 0;
};

}  // namespace qsr
