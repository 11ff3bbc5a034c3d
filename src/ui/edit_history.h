#pragma once
// The editor's undo and redo: a QUndoStack over the model's edit journal.
//
// Every user edit opens a step in the journal; the step is closed when the
// event that made it has been handled (a typed value, a list choice, a
// click), so whatever the edit set off (partners, rings, a configuration's
// resets) belongs to it. While a mouse button or a key is held, the steps
// that change the same controls are merged: a drag or a held key is one step.
// Menu commands that change many controls (recall, paste, EQ import) run
// through run() and make one named step. Wheel notches that follow each
// other closely (less than kWheelGestureGapMs apart) on the same controls are
// one step too: a turn of the wheel is undone as a whole.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "model/edit_journal.h"

class QAction;
class QUndoStack;

namespace qsr {

class EditHistory : public QObject {
    Q_OBJECT
public:
    explicit EditHistory(Model& model, QObject* parent = nullptr);
    ~EditHistory() override;

    QUndoStack* stack() const { return stack_; }
    EditJournal& journal() { return journal_; }
    // "Undo ..." / "Redo ..." actions with their shortcuts; their texts name the step.
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

    // Closes the open step (if any) and puts it on the stack.
    void commit();
    // The main tick has processed the model's changes: a step whose event
    // has been handled is closed now.
    void changesProcessed();
    // Runs a command as one step with this name.
    void run(const QString& name, const std::function<void()>& command);
    // True while run() carries out a command (also while it waits in a question).
    bool running() const { return running_; }
    // Forgets every step (a set loaded, another unit).
    void clear();
    // Undo and redo of the steps; an open step is closed first. Refused while
    // the unit reports a lock (the lock is reported as for any edit).
    void undo();
    void redo();

    // The clock that tells wheel turns apart, in ms (the editor gives its
    // timer port's; without one, a monotonic clock).
    std::function<int64_t()> clock;
    static constexpr int kWheelGestureGapMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Command;
    friend class Command;
    void push(EditStep step);
    void gestureEnded();
    // Closes the open step once its event is over and the model has no
    // pending changes (the main tick processes them, and does its redraws).
    void tryCommit();
    void updateActions();

    Model& model_;
    EditJournal journal_;
    QUndoStack* stack_;
    QAction* undo_;
    QAction* redo_;
    bool mouseDown_ = false;
    bool keyDown_ = false;
    int heldKey_ = 0;  // the key whose repeats make one step
    bool commitQueued_ = false;
    bool running_ = false;       // run() is carrying out its command
    bool eventDone_ = false;     // the event that opened the step has been handled
    bool closePending_ = false;  // a button or key was released
    int serial_ = 0;
    int mergeSerial_ = -1;  // the step a further edit of the same gesture joins
    int64_t now() const;
    bool wheeling_ = false;       // a wheel event is being handled
    bool stepByWheel_ = false;    // the open step was opened by the wheel
    int64_t stepOpenedMs_ = 0;    // when the open step was opened
    int64_t lastWheelMs_ = 0;     // the last wheel event
    int wheelSerial_ = -1;        // the last wheel step on the stack
    int64_t wheelStepEndMs_ = 0;  // its last notch
};

}  // namespace qsr
