#include "ui/editing.h"

#include "model/control_text.h"
#include "ui/bindings.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace qsr {

QString EntryText;

namespace {

EditErrorDisplay& ErrorDisplay() {
    static EditErrorDisplay display;
    return display;
}

}  // namespace

void SetEditErrorDisplay(EditErrorDisplay display) { ErrorDisplay() = std::move(display); }

void ShowEditError(const QString& message) {
    if (ErrorDisplay()) {
        ErrorDisplay()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

// ---------------------------------------------------------------------------
// Editor specs from the value scales
// ---------------------------------------------------------------------------

namespace {

// Reads a typed text as the control's own text reader does, with its message.
std::optional<int> ReadTyped(const Model& model, int modix, int mcix, const QString& text, QString* error,
                             int delayMode = kDelayTime) {
    std::string why;
    const std::optional<int> v = ParseControlText(model, modix, mcix, text.toStdString(), &why, TextOptions{delayMode});
    if (!v && error) *error = QString::fromStdString(why);
    return v;
}

template <typename ToText>
EditorRules TextRules(const Model& model, int modix, int mcix, ToText toText, int max) {
    EditorRules rules;
    rules.format = [toText](int v) { return QString::fromStdString(toText(v)); };
    rules.parse = [&model, modix, mcix](const QString& text, QString* error) {
        return ReadTyped(model, modix, mcix, text, error);
    };
    rules.parseControl = [](const ModuleControl& c, const QString& text, QString* error) {
        return ReadTyped(c.model(), c.modix, c.mcix, text, error);
    };
    rules.min = 0;
    rules.max = max;
    rules.fixedTexts = true;  // a scale's text depends on the step alone
    return rules;
}

// The rules of a value scale's control: the scale's text, the controls' reading.
template <typename Scale>
EditorRules RulesOf(const Model& model, int modix, int mcix) {
    return TextRules(model, modix, mcix, [](int v) { return Scale::ToText(v); }, Scale::kMax);
}

}  // namespace

EditorRules ControlEditorRules(const Model& model, int modix, int mcix) {
    const Module* mod = modix >= 0 && modix < kModuleCount ? model.modules[static_cast<size_t>(modix)].get() : nullptr;
    const int max = mod && mcix >= 0 && mcix < mod->count ? mod->control(mcix).max : 0;
    // Which scale a control uses is known once, by the control texts.
    switch (DescribeControl(modix, mcix).kind) {
    case ControlKind::Gain: return RulesOf<GainScale>(model, modix, mcix);
    case ControlKind::RoundedGain: {
        EditorRules rules = RulesOf<GainScale>(model, modix, mcix);
        if (modix == kSetupModix) {
            // The sum gain boxes show the canonical text after each commit and
            // their spins start from the control's value.
            rules.refreshAfterCommit = true;
            rules.spinsFromControl = true;
        }
        return rules;
    }
    case ControlKind::Temperature: {
        EditorRules rules = TextRules(
            model, modix, mcix, [mod](int v) { return TemperatureScale::ToText(v, mod->value(setupctl::DelayUnit)); },
            TemperatureScale::kMax);
        rules.compareEntryText = false;
        rules.fixedTexts = false;  // the text follows the delay unit
        return rules;
    }
    case ControlKind::Frequency: return RulesOf<FrequencyScale>(model, modix, mcix);
    case ControlKind::Q: return RulesOf<QScale>(model, modix, mcix);
    case ControlKind::DynThreshold: return RulesOf<DynThresholdScale>(model, modix, mcix);
    case ControlKind::LimThreshold: return RulesOf<LimThresholdScale>(model, modix, mcix);
    case ControlKind::Attack: return RulesOf<AttackScale>(model, modix, mcix);
    case ControlKind::Release: return RulesOf<ReleaseScale>(model, modix, mcix);
    case ControlKind::Phase: return RulesOf<PhaseScale>(model, modix, mcix);
    default:
        break;  // lists, switches and delays have editors of their own
    }
    // No scale: the step value itself as a whole number.
    return TextRules(model, modix, mcix, [](int v) { return std::to_string(v); }, max);
}

EditorRules DelayEditorRules(bool shortDelay, std::function<int()> mode, std::function<DelayFactors()> factors) {
    EditorRules rules;
    rules.format = [shortDelay, mode, factors](int v) {
        const DelayFactors f = factors ? factors() : DelayFactors::Fixed();
        const int m = mode ? mode() : kDelayTime;
        return QString::fromStdString(shortDelay ? ShortDelayScale::ToText(v, m, f) : LongDelayScale::ToText(v, m, f));
    };
    // Unbound, the text is read on the scale alone; bound, as the control's
    // own reader reads it (a unit typed other than the one shown counts).
    rules.parse = [shortDelay, mode, factors](const QString& text, QString* error) -> std::optional<int> {
        const DelayFactors f = factors ? factors() : DelayFactors::Fixed();
        const int m = mode ? mode() : kDelayTime;
        const std::string t = text.toStdString();
        std::optional<int> v = shortDelay ? ShortDelayScale::FromText(t, m, f) : LongDelayScale::FromText(t, m, f);
        if (!v && error) *error = QStringLiteral("cannot read '%1'").arg(text);
        return v;
    };
    rules.parseControl = [mode](const ModuleControl& c, const QString& text, QString* error) {
        return ReadTyped(c.model(), c.modix, c.mcix, text, error, mode ? mode() : kDelayTime);
    };
    rules.min = 0;
    rules.max = shortDelay ? ShortDelayScale::kMax : LongDelayScale::kMax;
    return rules;
}

// ---------------------------------------------------------------------------
// SpinButtons
// ---------------------------------------------------------------------------

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    connect(up_, &QToolButton::clicked, this, &SpinButtons::upClicked);
    connect(down_, &QToolButton::clicked, this, &SpinButtons::downClicked);
    resize(15, 21);
}

void SpinButtons::resizeEvent(QResizeEvent*) {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}

// ---------------------------------------------------------------------------
// EditBoxFilter
// ---------------------------------------------------------------------------

EditBoxFilter::EditBoxFilter(QLineEdit* edit, QObject* parent) : QObject(parent ? parent : edit), edit_(edit) {
    edit->installEventFilter(this);
}

namespace {

// A box being destroyed still sends events from its QWidget part (focus out,
// hide) after its QLineEdit part is gone: such a box is no QLineEdit any more
// and is left alone, so nothing reads it or commits from it.
bool IsLiveBox(QObject* watched, const QPointer<QLineEdit>& edit) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    return box && box == edit.data();
}

bool IsEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

}  // namespace

bool EditBoxFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!IsLiveBox(watched, edit_)) return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        enterDown_ = false;
        focusGained(static_cast<QFocusEvent*>(event));
        return false;
    case QEvent::FocusOut:
        enterDown_ = false;
        focusLost();
        return false;
    case QEvent::KeyPress:
        if (IsEnter(static_cast<QKeyEvent*>(event))) enterDown_ = true;
        break;
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (!IsEnter(k)) break;
        // Only the release of an Enter pressed in this box acts.
        if (enterDown_ && !k->isAutoRepeat()) {
            enterDown_ = false;
            enterReleased();
        }
        return false;
    }
    default:
        break;
    }
    return boxEvent(event);
}

// ---------------------------------------------------------------------------
// ValueEditor
// ---------------------------------------------------------------------------

ValueEditor::ValueEditor(QLineEdit* edit, ControlBinding* binding, EditorRules rules, QObject* parent)
    : EditBoxFilter(edit, parent), rules_(std::move(rules)) {
    setBinding(binding);
}

ValueEditor::~ValueEditor() {
    if (binding_ && ownsUpdate_) binding_->updateHandler = nullptr;
}

void ValueEditor::setBinding(ControlBinding* binding, bool installUpdate) {
    if (binding_ && ownsUpdate_ && binding_ != binding) binding_->updateHandler = nullptr;
    binding_ = binding;
    ownsUpdate_ = false;
    if (!binding_) return;
    // The edit box carries its binding in its tag like every bound widget.
    if (edit_) AttachWidget(*binding_, edit_.data());
    if (!installUpdate) return;
    binding_->updateHandler = [this](ControlBinding&, int value) { refresh(value); };
    ownsUpdate_ = true;
}

void ValueEditor::attachSpin(SpinButtons* spin) {
    connect(spin, &SpinButtons::upClicked, this, [this] { stepUp(); });
    connect(spin, &SpinButtons::downClicked, this, [this] { stepDown(); });
}

int ValueEditor::lowest() const { return rules_.min; }

int ValueEditor::highest() const {
    if (rules_.max >= 0) return rules_.max;
    return binding_ ? binding_->Max() : 0;
}

QString ValueEditor::text(int value) {
    if (!rules_.format) return QString();
    if (!rules_.fixedTexts || value < 0 || value > 100000) return rules_.format(value);
    if (texts_.size() <= static_cast<size_t>(value)) texts_.resize(static_cast<size_t>(std::max(value, highest())) + 1);
    QString& t = texts_[static_cast<size_t>(value)];
    if (t.isNull()) t = rules_.format(value);
    return t;
}

void ValueEditor::show(const QString& t) {
    if (edit_ && edit_->text() != t) edit_->setText(t);
}

void ValueEditor::apply(int value) {
    working_ = value;
    if (edit_ && rules_.format) show(text(value));
    if (afterChange) afterChange(value);
    if (send) send(value);
    else if (binding_) binding_->SetFromWidget(value);
    if (rules_.refreshAfterCommit && binding_ && binding_->control) {
        working_ = binding_->Value();
        if (edit_ && rules_.format) edit_->setText(rules_.format(working_));
    }
    // What the box shows now is what was committed: leaving it again without
    // typing must not commit a second time.
    if (edit_ && edit_->hasFocus()) EntryText = edit_->text();
}

bool ValueEditor::commit() {
    if (!edit_ || committing_) return false;
    const QString text = edit_->text();
    if (rules_.compareEntryText && text == EntryText) return false;
    if (!rules_.parse) return false;
    committing_ = true;  // an error box takes the focus: no second commit from it
    QString error;
    const ModuleControl* bound = binding_ ? binding_->control : nullptr;
    const std::optional<int> v =
        bound && rules_.parseControl ? rules_.parseControl(*bound, text, &error) : rules_.parse(text, &error);
    if (!v) {
        // A text that cannot be read is answered the same way by every box:
        // it shows the value in effect again, so it never shows a value that
        // is not in effect, and leaving it later commits nothing more.
        redisplay();
        if (edit_ && edit_->hasFocus()) {
            EntryText = edit_->text();
            refused_ = text;
        }
        if (onUnreadable) {
            committing_ = false;
            onUnreadable(text);
            return false;
        }
        // Where the box's rule has a message it is shown, once.
        if (rules_.unreadable == EditorRules::Unreadable::Report) {
            if (error.isEmpty()) error = QStringLiteral("cannot read '%1'").arg(text);
            ShowEditError(error);
        }
        committing_ = false;
        return false;
    }
    // Something new typed: the refused text is no longer what Undo brings back.
    if (text != EntryText) refused_.clear();
    int value = *v;
    if (value < lowest()) value = lowest();
    if (value > highest()) value = highest();
    apply(value);
    committing_ = false;
    return true;
}

bool ValueEditor::stepUp() {
    refused_.clear();
    const int base = rules_.spinsFromControl && binding_ ? binding_->Value() : working_;
    if (base >= highest()) return false;
    apply(base + 1);
    return true;
}

bool ValueEditor::stepDown() {
    refused_.clear();
    const int base = rules_.spinsFromControl && binding_ ? binding_->Value() : working_;
    if (base <= lowest()) return false;
    apply(base - 1);
    return true;
}

void ValueEditor::refresh(int value) {
    working_ = value;
    if (edit_ && rules_.format) show(text(value));
    // The box shows the value in effect (an undo, the unit): leaving it
    // commits nothing, and Undo and Redo stay the Edit menu's.
    if (edit_ && edit_->hasFocus()) EntryText = edit_->text();
    if (afterRefresh) afterRefresh(value);
}

void ValueEditor::redisplay() {
    if (edit_ && rules_.format) edit_->setText(rules_.format(working_));
}

void ValueEditor::focusGained(QFocusEvent* event) {
    EntryText = edit_->text();
    // Back from the message about a refused text (or another window): the
    // refused text stays for the box's Undo; come by Tab or a click, the box
    // starts afresh.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) refused_.clear();
}

bool ValueEditor::boxEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->matches(QKeySequence::Undo) && !refused_.isEmpty() && edit_->text() == EntryText) {
            // The refused text back, as typed, to be corrected.
            const QString back = refused_;
            refused_.clear();
            edit_->setText(back);
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride: {
        // With nothing typed since the value went in (Enter keeps the focus
        // here), Undo and Redo are the Edit menu's: the box would take them
        // for its own text and the user's last edit could not be undone.
        // While a text is being typed they stay the box's; so does Undo
        // right after a text was refused (no edit of this box was made, and
        // the Edit menu's step would be another control's).
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->matches(QKeySequence::Undo) && !refused_.isEmpty() && edit_->text() == EntryText) {
            event->accept();
            return true;
        }
        if ((k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo)) && edit_->text() == EntryText) {
            event->ignore();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        QPointer<QLineEdit> e(edit_);
        QTimer::singleShot(0, this, [e] {
            if (e) e->selectAll();
        });
        break;
    }
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// NameEditor
// ---------------------------------------------------------------------------

NameEditor::NameEditor(QLineEdit* edit, int length, QObject* parent)
    : EditBoxFilter(edit, parent), length_(length) {}

QString NameEditor::Canonical(const QString& text, int length) {
    QString out = text.toUpper();
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) c = QLatin1Char('?');
    return out.left(length);
}

void NameEditor::commit() {
    if (!edit_ || committing_) return;
    committing_ = true;
    const QString name = Canonical(edit_->text(), length_);
    if (edit_->text() != name) edit_->setText(name);
    if (onCommit) onCommit(name);
    committing_ = false;
}

void NameEditor::enterReleased() {
    commit();
    edit_->selectAll();
}

bool NameEditor::boxEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        QPointer<QLineEdit> e(edit_);
        QTimer::singleShot(0, this, [e] {
            if (e) e->selectAll();
        });
        break;
    }
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
            if (!edit_->hasSelectedText()) edit_->setSelection(edit_->cursorPosition(), 1);
            edit_->del();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) edit_->setText(saved_);
        break;
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// DragTracker
// ---------------------------------------------------------------------------

DragTracker::DragTracker(QWidget* handle, QObject* parent) : QObject(parent ? parent : handle), handle_(handle) {
    handle->installEventFilter(this);
}

bool DragTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) return false;
        dragging_ = true;
        if (onPress) onPress();
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_) return false;
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint p = m->position().toPoint();
        if (onMove && handle_) onMove(handle_->x() + p.x(), handle_->y() + p.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton || !dragging_) return false;
        dragging_ = false;
        if (onRelease) onRelease();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qsr
