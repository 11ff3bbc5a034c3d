#pragma once
// Qt side of the widget bindings: attaching a Qt widget to a `ControlBinding` and the
// update kinds that show a model value in faders, check boxes, lists, texts and
// selector buttons.
//
// Every bound widget carries its binding in its tag (the dynamic property
// "qvwin"), so one handler serves a whole family of like widgets:
//     ControlBinding* b = BindingOf(sender());
//
// `ViewUpdating` is set while a binding writes a model value into a check box
// or a list. The widget's own change handler runs as a consequence (Qt emits
// toggled / currentIndexChanged); it hands the same value back to the model,
// which ignores an unchanged value, and anything that would ask a question,
// open a dialog or push settings to the device must check `ViewUpdating` and
// stay quiet while it is set.

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <functional>

#include "model/screens.h"

class QWidget;

namespace qsr {

// True while a binding writes a model value into a widget.
extern bool ViewUpdating;

// Sets ViewUpdating for its lifetime and restores the previous state after.
class ViewUpdatingGuard {
public:
    ViewUpdatingGuard() : saved_(ViewUpdating) { ViewUpdating = true; }
    ~ViewUpdatingGuard() { ViewUpdating = saved_; }
    ViewUpdatingGuard(const ViewUpdatingGuard&) = delete;
    ViewUpdatingGuard& operator=(const ViewUpdatingGuard&) = delete;

private:
    bool saved_;
};

// Tags the widget with its binding and gives the binding its widget and, when
// the binding has none yet, the widget's object name.
void AttachWidget(ControlBinding& binding, QObject* widget);
// The binding a widget was attached to, or null.
ControlBinding* BindingOf(const QObject* widget);

// Fader (slider 0..300, position = 300 - value). The model side sets the
// position only when it differs; every position change, by the user or by the
// model, calls onMove(value) (e.g. to rewrite the gain box) and then hands the
// value to the binding, where an unchanged value has no effect.
void BindFader(ControlBinding& binding, QSlider* fader, std::function<void(int value)> onMove = {});
// Slider position of a step value and back.
inline int FaderPosition(int value) { return 300 - value; }
inline int FaderValue(int position) { return 300 - position; }

// Check box: ticked when the value is non-zero. A change of the tick hands
// 1/0 to the binding and then runs onClick(checked); a model refresh changes
// the tick under ViewUpdating, so onClick sees the guard. A page whose handler
// decides itself what to hand over (after a question, say) passes
// handsValue = false and calls binding.SetFromWidget when it wants to.
void BindCheckBox(ControlBinding& binding, QAbstractButton* box,
                  std::function<void(bool checked)> onClick = {}, bool handsValue = true);

// Drop-down list: the item index is the value. A change of the index hands it
// to the binding and runs onChange(index). A model refresh sets the index only
// when it differs (under ViewUpdating, which runs onChange) and then calls
// afterRefresh(changed) — the page refresh or graph repaint of the list kinds.
// handsValue = false leaves handing the index over to onChange.
void BindList(ControlBinding& binding, QComboBox* list, std::function<void(int index)> onChange = {},
              std::function<void(bool changed)> afterRefresh = {}, bool handsValue = true);
// Sets a list's item index from the model as above; reports whether it changed.
bool SetListFromModel(QComboBox* list, int value);

// Read-only text display of a value (the edit boxes use ValueEditor of
// editing.h, which installs its own update handler).
void BindText(ControlBinding& binding, QLineEdit* edit, std::function<QString(int)> format);

// Selector button: the model selecting this module (value 1) runs click(),
// the same handler as the user's click.
void BindSelection(ControlBinding& binding, QAbstractButton* button, std::function<void()> click);

// Shows the screens' "No pmcw ..." message in a message box over parent.
void InstallBindingMessages(Screens& screens, QWidget* parent);

}  // namespace qsr
