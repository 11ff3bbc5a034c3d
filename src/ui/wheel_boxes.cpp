/*
 * Lets the mouse wheel step value boxes: InstallBoxWheel gives each value editor that has a box
 * one BoxWheel filter, which turns wheel notches into a step count, and StepEditor applies that
 * count from the value in effect, clamped to the editor's range.
 */
#include "ui/wheel_boxes.h"

#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>

#include "ui/editing.h"
#include "widgets/wheel_steps.h"

namespace qsr {

bool StepEditor(ValueEditor& editor, int steps) {
    if (steps == 0) return false;
    // From the value in effect: the bound control's, else the editor's own.
    const ControlBinding* b = editor.binding();
    const int base = b && b->control ? b->Value() : editor.working();
    // The max keeps the range usable when highest is below lowest; e.g. base 3, steps -10, lowest
    // 0 gives 0.
    const int value = std::clamp(base + steps, editor.lowest(), std::max(editor.lowest(), editor.highest()));
    if (value == base) return false;
    editor.apply(value);
    return true;
}

void InstallBoxWheel(QWidget* root) {
    if (!root) return;
    for (ValueEditor* ed : root->findChildren<ValueEditor*>()) {
        // The direct-child check makes a repeated install add no second filter, which would step
        // twice per notch.
        if (ed->edit() && !ed->findChild<BoxWheel*>(QString(), Qt::FindDirectChildrenOnly)) new BoxWheel(ed);
    }
}

BoxWheel::BoxWheel(ValueEditor* editor) : QObject(editor), editor_(editor) {
    if (QLineEdit* e = editor->edit()) e->installEventFilter(this);
}

bool BoxWheel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !editor_) return false;
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || box != editor_->edit() || !box->isEnabled()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int notches = WheelNotches(*wheel, rest_);
    if (notches != 0) StepEditor(*editor_, notches * WheelStepSize(wheel->modifiers()));
    // True even when no whole notch was turned, so the event never reaches the box's parents.
    return true;  // the wheel over a box is the box's
}

}  // namespace qsr
