// Undo and redo over the edit journal.

#include "ui/edit_history.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

namespace qsr {

class EditHistory::Command : public QUndoCommand {
public:
    Command(EditHistory& history, EditStep step, int serial, int mergeInto)
        : history_(history), step_(std::move(step)), serial_(serial), mergeInto_(mergeInto) {
        setText(QString::fromStdString(step_.Name()));
    }
    int id() const override { return 1; }
    int serial() const { return serial_; }
    void undo() override { history_.journal_.Apply(step_, true); }
    void redo() override {
        // Pushed after the edit was made: the model already has the new values.
        if (done_) history_.journal_.Apply(step_, false);
        done_ = true;
    }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const Command*>(other);
        if (o->mergeInto_ != serial_ || !step_.SameControls(o->step_)) return false;
        step_.MergeLater(o->step_);
        if (step_.entries.empty()) setObsolete(true);
        return true;
    }

private:
    EditHistory& history_;
    EditStep step_;
    int serial_;
    int mergeInto_;
    bool done_ = false;
};

EditHistory::EditHistory(Model& model, QObject* parent)
    : QObject(parent), model_(model), journal_(model), stack_(new QUndoStack(this)) {
    undo_ = new QAction(QStringLiteral("Undo"), this);
    undo_->setObjectName("Undo1");
    undo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redo_ = new QAction(QStringLiteral("Redo"), this);
    redo_->setObjectName("Redo1");
    redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(undo_, &QAction::triggered, this, [this] { undo(); });
    connect(redo_, &QAction::triggered, this, [this] { redo(); });
    connect(stack_, &QUndoStack::indexChanged, this, [this] { updateActions(); });
    connect(stack_, &QUndoStack::cleanChanged, this, [this] { updateActions(); });
    journal_.onOpened = [this] {
        stepByWheel_ = wheeling_;
        stepOpenedMs_ = now();
        eventDone_ = false;
        if (commitQueued_) return;
        commitQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            commitQueued_ = false;
            eventDone_ = true;
            tryCommit();
        });
    };
    qApp->installEventFilter(this);
    updateActions();
}

EditHistory::~EditHistory() {
    if (qApp) qApp->removeEventFilter(this);
}

void EditHistory::updateActions() {
    const bool canUndo = stack_->canUndo(), canRedo = stack_->canRedo();
    undo_->setEnabled(canUndo);
    redo_->setEnabled(canRedo);
    undo_->setText(canUndo ? QStringLiteral("Undo ") + stack_->undoText() : QStringLiteral("Undo"));
    redo_->setText(canRedo ? QStringLiteral("Redo ") + stack_->redoText() : QStringLiteral("Redo"));
}

int64_t EditHistory::now() const {
    if (clock) return clock();
    static QElapsedTimer monotonic;
    if (!monotonic.isValid()) monotonic.start();
    return monotonic.elapsed();
}

void EditHistory::push(EditStep step) {
    // A wheel step joins the previous wheel step when the wheel was turned
    // again soon after it (on the same controls, as mergeWith checks).
    const bool wheel = stepByWheel_;
    stepByWheel_ = false;
    int into = mergeSerial_;
    if (wheel)
        into = wheelSerial_ >= 0 && stepOpenedMs_ - wheelStepEndMs_ <= kWheelGestureGapMs ? wheelSerial_ : -1;
    const int serial = ++serial_;
    auto* cmd = new Command(*this, std::move(step), serial, into);
    stack_->push(cmd);  // merged commands are deleted by the stack
    const int top = stack_->index() - 1;
    const auto* last = top >= 0 ? static_cast<const Command*>(stack_->command(top)) : nullptr;
    mergeSerial_ = (mouseDown_ || keyDown_) && last ? last->serial() : -1;
    wheelSerial_ = -1;
    if (wheel && last && (last->serial() == serial || last->serial() == into)) {
        wheelSerial_ = last->serial();
        wheelStepEndMs_ = lastWheelMs_;
    }
    updateActions();
}

void EditHistory::commit() {
    if (std::optional<EditStep> step = journal_.End()) push(std::move(*step));
    if (closePending_ && !mouseDown_ && !keyDown_) mergeSerial_ = -1;
    closePending_ = false;
}

void EditHistory::tryCommit() {
    // A command's step stays open until the command is over, also while it
    // waits in a nested event loop (a question) where ticks and events go on.
    if (running_) return;
    if (journal_.IsOpen() && (!eventDone_ || model_.HasChanges())) return;
    commit();
}

void EditHistory::changesProcessed() {
    if (journal_.IsOpen() && eventDone_) tryCommit();
}

void EditHistory::run(const QString& name, const std::function<void()>& command) {
    commit();
    mergeSerial_ = -1;
    wheelSerial_ = -1;
    journal_.Begin(name.toStdString());
    running_ = true;
    command();
    running_ = false;
    commit();
    mergeSerial_ = -1;
}

void EditHistory::clear() {
    journal_.Discard();
    stack_->clear();
    mergeSerial_ = -1;
    wheelSerial_ = -1;
    updateActions();
}

void EditHistory::undo() {
    if (running_) return;
    commit();
    mergeSerial_ = -1;
    wheelSerial_ = -1;
    if (!stack_->canUndo()) return;
    if (model_.DeviceLock != 0) {
        if (model_.hooks) model_.hooks->onDeviceError(kErrorLocked);
        return;
    }
    stack_->undo();
}

void EditHistory::redo() {
    if (running_) return;
    commit();
    mergeSerial_ = -1;
    wheelSerial_ = -1;
    if (!stack_->canRedo()) return;
    if (model_.DeviceLock != 0) {
        if (model_.hooks) model_.hooks->onDeviceError(kErrorLocked);
        return;
    }
    stack_->redo();
}

void EditHistory::gestureEnded() {
    // Edits the release itself made still join the gesture's step, which is
    // closed when the model has processed them.
    closePending_ = true;
    tryCommit();
}

static bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

bool EditHistory::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        mouseDown_ = true;
        break;
    case QEvent::MouseButtonRelease:
        if (mouseDown_) {
            mouseDown_ = false;
            QTimer::singleShot(0, this, [this] { gestureEnded(); });
        }
        break;
    case QEvent::KeyPress: {
        // A held key is one that repeats: the steps its repeats make are
        // merged until it is let go. Modifiers held with a click (Shift on a
        // mute) hold no gesture of their own.
        const auto* k = static_cast<QKeyEvent*>(event);
        if (!IsModifierKey(k->key()) && !k->isAutoRepeat()) {
            heldKey_ = k->key();
            keyDown_ = true;
        }
        break;
    }
    case QEvent::Wheel:
        // The step the wheel makes is marked as a wheel step when it opens.
        lastWheelMs_ = now();
        if (!wheeling_) {
            wheeling_ = true;
            QTimer::singleShot(0, this, [this] { wheeling_ = false; });
        }
        break;
    case QEvent::KeyRelease: {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (!k->isAutoRepeat() && keyDown_ && k->key() == heldKey_) {
            keyDown_ = false;
            QTimer::singleShot(0, this, [this] { gestureEnded(); });
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qsr
