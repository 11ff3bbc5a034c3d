/*
 * Connects Qt widgets to ControlBinding objects in both directions. Each Bind function tags the
 * widget with its binding's address, installs an updateHandler that writes a model value into the
 * widget, and, for faders, check boxes and lists, connects the widget's change signal so that it
 * hands values back through SetFromWidget. Update handlers hold a QPointer, so a destroyed widget
 * is skipped. The signal lambdas capture the binding by reference for as long as the widget lives.
 * Check boxes and lists write under ViewUpdatingGuard, so the handlers their signals run can tell
 * a refresh from a user change.
 */
#include "ui/bindings.h"

#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QVariant>
#include <QWidget>

namespace qsr {

// A plain global flag. Only ViewUpdatingGuard sets and restores it, so nested guards keep it true
// until the outermost one ends.
bool ViewUpdating = false;

namespace {
// The property name that AttachWidget writes and BindingOf reads; both must use this same one.
constexpr const char* kTag = "qvwin";
}

void AttachWidget(ControlBinding& binding, QObject* widget) {
    binding.widget = widget;
    if (binding.name.empty() && widget) binding.name = widget->objectName().toStdString();
    // Only the binding's address is stored, so the binding must stay at that address while
    // BindingOf can still be asked about the widget.
    if (widget) widget->setProperty(kTag, QVariant::fromValue(static_cast<void*>(&binding)));
}

ControlBinding* BindingOf(const QObject* widget) {
    if (!widget) return nullptr;
    const QVariant v = widget->property(kTag);
    // A widget that was never attached has no such property and yields null.
    if (!v.isValid()) return nullptr;
    return static_cast<ControlBinding*>(v.value<void*>());
}

void BindFader(ControlBinding& binding, QSlider* fader, std::function<void(int)> onMove) {
    AttachWidget(binding, fader);
    QPointer<QSlider> f(fader);
    // Comparing first means a refresh to the same position emits no valueChanged. A differing
    // position does emit it, which runs onMove and hands the value back. Example: value 120 gives
    // position 180.
    binding.updateHandler = [f](ControlBinding&, int value) {
        if (!f) return;
        const int pos = FaderPosition(value);
        if (f->value() != pos) f->setValue(pos);
    };
    // No ViewUpdatingGuard is set for faders, so onMove runs the same way for a model refresh as
    // for a drag.
    QObject::connect(fader, &QSlider::valueChanged, fader, [&binding, onMove](int position) {
        const int value = FaderValue(position);
        if (onMove) onMove(value);
        binding.SetFromWidget(value);
    });
}

void BindCheckBox(ControlBinding& binding, QAbstractButton* box, std::function<void(bool)> onClick,
                  bool handsValue) {
    AttachWidget(binding, box);
    QPointer<QAbstractButton> b(box);
    binding.updateHandler = [b](ControlBinding&, int value) {
        if (!b) return;
        ViewUpdatingGuard guard;
        b->setChecked(value != 0);
    };
    QObject::connect(box, &QAbstractButton::toggled, box, [&binding, onClick, handsValue](bool checked) {
        // The value is handed over before onClick runs, so onClick sees the model already changed.
        // With handsValue false the page's handler must call SetFromWidget itself.
        if (handsValue) binding.SetFromWidget(checked ? 1 : 0);
        if (onClick) onClick(checked);
    });
}

bool SetListFromModel(QComboBox* list, int value) {
    if (!list || list->currentIndex() == value) return false;
    ViewUpdatingGuard guard;
    // An index the list does not have shows no item rather than a wrong one.
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    return true;
}

void BindList(ControlBinding& binding, QComboBox* list, std::function<void(int)> onChange,
              std::function<void(bool)> afterRefresh, bool handsValue) {
    AttachWidget(binding, list);
    QPointer<QComboBox> l(list);
    binding.updateHandler = [l, afterRefresh](ControlBinding&, int value) {
        if (!l) return;
        const bool changed = SetListFromModel(l, value);
        if (afterRefresh) afterRefresh(changed);
    };
    QObject::connect(list, &QComboBox::currentIndexChanged, list,
                     [&binding, onChange, handsValue](int index) {
        // A cleared list or an out-of-range refresh gives -1, and that value never reaches the
        // model.
        if (index < 0) return;
        if (handsValue) binding.SetFromWidget(index);
        if (onChange) onChange(index);
    });
}

void BindText(ControlBinding& binding, QLineEdit* edit, std::function<QString(int)> format) {
    AttachWidget(binding, edit);
    QPointer<QLineEdit> e(edit);
    binding.updateHandler = [e, format](ControlBinding&, int value) {
        // No signal is connected, so the box only displays values and hands nothing back.
        if (e && format) e->setText(format(value));
    };
}

void BindSelection(ControlBinding& binding, QAbstractButton* button, std::function<void()> click) {
    AttachWidget(binding, button);
    binding.updateHandler = [click](ControlBinding&, int value) {
        // Only value 1 runs click; any other value leaves the button as it is.
        if (value == 1 && click) click();
    };
}

void InstallBindingMessages(Screens& screens, QWidget* parent) {
    QPointer<QWidget> p(parent);
    // The QPointer makes the box open without a parent once the parent widget is gone.
    screens.onMessage = [p](const std::string& text) {
        QMessageBox::information(p, QString(), QString::fromStdString(text));
    };
}

}  // namespace qsr
