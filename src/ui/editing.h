#pragma once
// The editing pattern shared by every page: edit boxes with optional spin
// arrows, drag handles, and the input/preset name boxes. (Faders, check boxes
// and lists are bound in bindings.h.)
//
// ValueEditor, one per edit box:
//   - focus gained: the text goes to `EntryText`;
//   - mouse released in the box: the whole text is selected;
//   - Enter released: commit now, the focus stays in the box (only an Enter
//     pressed in this box: the release of the Enter that closed a message box
//     must not commit again);
//   - focus lost: commit;
//   - commit: a text equal to `EntryText` changes nothing (nothing is parsed,
//     refreshed or sent); otherwise the text is parsed (units are stripped and
//     "." or "," are read as the decimal mark whatever the locale — the parser
//     comes from the value's scale); a text that cannot be read changes
//     nothing: the box shows the value in effect again and, where the rules
//     have a message for it, the edit error display shows it once (leaving
//     the box later commits nothing); a readable one becomes the working value, the box shows its
//     canonical text, afterChange runs (markers, fader) and the value goes to
//     the binding (SetFromWidget);
//   - spin arrows: from the working value (or the bound control's own value)
//     one step up or down unless already at the end, then the same as a
//     successful commit; nothing is parsed, so they also replace a bad text;
//   - refresh from the model (the binding's update): working value and text
//     follow the model; nothing is sent;
//   - Undo / Redo keys (Ctrl+Z, Ctrl+Y): while the box shows what is in
//     effect (nothing typed since Enter, a refresh or the focus came) they
//     are the Edit menu's; while a text is being typed, the box's own.
//
// A page makes its editor like this:
//   auto* ed = new ValueEditor(edit, binding, ControlEditorRules(model, modix, mcix), page);
//   ed->attachSpin(spin);
//   ed->afterChange = [..](int v) { redraw markers; };

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "model/scales.h"
#include "model/screens.h"

class QFocusEvent;

namespace qsr {

// The text an edit box of the main window held when it received the focus.
extern QString EntryText;

// How a conversion error (an unreadable number) is shown. Defaults to a
// message box; tests replace it.
using EditErrorDisplay = std::function<void(const QString& message)>;
void SetEditErrorDisplay(EditErrorDisplay display);
void ShowEditError(const QString& message);

// What an editor needs to know about its value.
struct EditorRules {
    // Canonical text of a step value.
    std::function<QString(int)> format;
    // Typed text to a step value, clamped to the editor's range; nullopt with a
    // message in *error when the text is not a number.
    std::function<std::optional<int>(const QString& text, QString* error)> parse;
    // The same reading for the control the box is bound to now (a box that
    // follows the selected channel reads and names that channel's control).
    // Rules made from the controls read every text as the remote control and
    // the command line do: one reader, one message for a text it refuses.
    std::function<std::optional<int>(const ModuleControl& control, const QString& text, QString* error)> parseControl;
    int min = 0;
    int max = -1;                     // -1: the bound control's highest step
    bool compareEntryText = true;     // false: the text is always parsed
    bool refreshAfterCommit = false;  // after a commit, show the model's value
    bool spinsFromControl = false;    // spins step the control, not the working value
    // What an unreadable number does besides showing the value in effect
    // again (and changing nothing): Report shows the conversion error once,
    // Restore says nothing.
    enum class Unreadable { Report, Restore };
    Unreadable unreadable = Unreadable::Report;
    // The text of a value depends on the value alone (not on a unit or a
    // mode): the editor makes each text once and keeps it, so a drag that
    // rewrites the box on every move allocates no new texts.
    bool fixedTexts = false;
};

// The rules of a control's editor built from the value scales: canonical
// text, parser and range of gains (channel, sum, EQ and dynamic EQ), phase,
// temperature (in the model's current delay unit), frequencies, Q,
// thresholds, attack and release. Controls without a scale take whole numbers.
EditorRules ControlEditorRules(const Model& model, int modix, int mcix);
// A delay editor: short (output short delay) or long (input delay, output
// long delay), in the delay display mode and with the factors current when
// the text is written or read.
EditorRules DelayEditorRules(bool shortDelay, std::function<int()> mode, std::function<DelayFactors()> factors);

// A pair of spin arrows beside an edit box.
class SpinButtons : public QWidget {
    Q_OBJECT
public:
    explicit SpinButtons(QWidget* parent = nullptr);
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }

signals:
    void upClicked();
    void downClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

// What the value and name boxes share: the box they watch (a box being
// destroyed is left alone), the focus coming and going, and Enter, which
// acts on its release, and only when it was pressed in this box: the release
// of the Enter that closed a message box lands in the box too.
class EditBoxFilter : public QObject {
    Q_OBJECT
public:
    QLineEdit* edit() const { return edit_; }

protected:
    // Watches the box; parent null: the box owns the filter.
    EditBoxFilter(QLineEdit* edit, QObject* parent);

    virtual void focusGained(QFocusEvent* event) { (void)event; }
    virtual void focusLost() {}
    virtual void enterReleased() {}
    // Every other event of the box, key presses and releases included
    // (Enter's pairing is done before); true eats the event.
    virtual bool boxEvent(QEvent* event) {
        (void)event;
        return false;
    }

    QPointer<QLineEdit> edit_;

private:
    bool eventFilter(QObject* watched, QEvent* event) final;

    bool enterDown_ = false;  // Enter pressed in this box; its release acts
};

class ValueEditor : public EditBoxFilter {
    Q_OBJECT
public:
    // binding may be null (then send must be set); the editor installs itself
    // as the binding's update handler and attaches the edit box to it.
    ValueEditor(QLineEdit* edit, ControlBinding* binding, EditorRules rules, QObject* parent = nullptr);
    ~ValueEditor() override;

    void attachSpin(SpinButtons* spin);
    // Points the editor at another binding (the EQ page re-points its gain and
    // frequency boxes when the band changes). installUpdate: the editor becomes
    // the binding's update handler (pages whose bindings do more than show
    // the text pass false and call refresh() from their own handler).
    void setBinding(ControlBinding* binding, bool installUpdate = true);
    ControlBinding* binding() const { return binding_; }
    const EditorRules& rules() const { return rules_; }
    void setRules(EditorRules rules) {
        rules_ = std::move(rules);
        texts_.clear();
    }

    int working() const { return working_; }
    // Commits the box's text (focus lost or Enter). True when a value went on.
    bool commit();
    // Spin arrows. True when the value moved.
    bool stepUp();
    bool stepDown();
    // Shows a value from the model: working value and text; nothing is sent.
    void refresh(int value);
    // Rewrites the text from the working value (a unit change, say).
    void redisplay();
    // Sets the working value and does everything a successful commit does.
    void apply(int value);

    int lowest() const;
    int highest() const;

    std::function<void(int)> afterChange;   // after a new working value, before sending
    std::function<void(int)> afterRefresh;  // after a refresh from the model
    std::function<void(int)> send;          // default: binding->SetFromWidget
    // When set, an unreadable number calls this (after the box shows the
    // value in effect again) instead of showing the error.
    std::function<void(const QString& text)> onUnreadable;

protected:
    void focusGained(QFocusEvent* event) override;
    void focusLost() override { commit(); }
    void enterReleased() override { commit(); }
    bool boxEvent(QEvent* event) override;

private:
    // The canonical text of a value (kept when the rules allow it).
    QString text(int value);
    // Shows a text unless the box shows it already.
    void show(const QString& text);

    ControlBinding* binding_ = nullptr;
    EditorRules rules_;
    std::vector<QString> texts_;
    int working_ = 0;
    bool committing_ = false;
    bool ownsUpdate_ = false;
    // The text last refused, until the box commits or loses the focus: Undo
    // in the box brings it back for correcting, instead of undoing an
    // earlier edit of another control.
    QString refused_;
};

// Name box of the Display page (and the store dialog): upper case, at most
// `length` characters, only printable ASCII (others become '?', the device
// shows plain ASCII). Keys: Enter commits and selects the whole text, Escape
// puts back the text saved when the box got the focus, Delete without a
// selection deletes the character after the caret; a double click selects all.
class NameEditor : public EditBoxFilter {
    Q_OBJECT
public:
    NameEditor(QLineEdit* edit, int length = 8, QObject* parent = nullptr);
    // The text as it will be stored: upper case, cut, ASCII only.
    static QString Canonical(const QString& text, int length);
    // Puts the canonical text back into the box and calls onCommit with it.
    void commit();
    QString savedText() const { return saved_; }

    std::function<void(const QString&)> onCommit;

protected:
    void focusGained(QFocusEvent*) override { saved_ = edit_->text(); }
    void focusLost() override { commit(); }
    // Commits and selects the whole text.
    void enterReleased() override;
    bool boxEvent(QEvent* event) override;

private:
    int length_;
    QString saved_;
    bool committing_ = false;
};

// Left-button dragging of a handle image. While the button is held, every
// move reports the pointer in the handle's parent coordinates (handle left +
// pointer x, handle top + pointer y); pages turn that into steps with their own
// scale. Dragging ends when the left button is released.
class DragTracker : public QObject {
    Q_OBJECT
public:
    explicit DragTracker(QWidget* handle, QObject* parent = nullptr);
    bool dragging() const { return dragging_; }
    QWidget* handle() const { return handle_; }

    std::function<void()> onPress;
    std::function<void(int x, int y)> onMove;
    std::function<void()> onRelease;

    // The delay rulers' pixel position: x - 11 (the handle's half width), at least 0.
    static int RulerPosition(int x, int halfWidth = 11) { return x - halfWidth < 0 ? 0 : x - halfWidth; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> handle_;
    bool dragging_ = false;
};

}  // namespace qsr
