#include "ui/editor_control_host.h"

#include "link/session.h"
#include "model/model.h"
#include "sync/link_recovery.h"
#include "ui/edit_history.h"
#include "ui/main_window.h"

namespace qsr {

EditorControlHost::EditorControlHost(MainWindow& window, Model& model, Banks& banks, LinkSession* session,
                                     LinkRecovery* recovery)
    : window_(window), model_(model), banks_(banks), session_(session), recovery_(recovery) {}

control::UnitState EditorControlHost::unit() {
    control::UnitState u;
    u.lock = model_.DeviceLock;
    u.linked = model_.IsLinked();
    if (!u.linked || !session_) {
        u.linked = false;
        return u;
    }
    const DeviceRecord& d = session_->current();
    u.name = DisplayName(d);
    u.number = d.deviceNumber >= 0 && d.deviceNumber < 16 ? d.deviceNumber + 1 : 0;
    u.version = d.id;
    // A unit that stopped answering stays linked (its edits are held) until
    // it is back or the user links another.
    u.answering = !session_->linkLost() &&
                  (!recovery_ || recovery_->state() == LinkRecovery::State::Linked ||
                   recovery_->state() == LinkRecovery::State::Verifying);
    return u;
}

control::MeterState EditorControlHost::meters() {
    // A unit that does not answer shows no levels (the strips drop theirs too).
    const control::UnitState u = unit();
    if (!u.linked || !u.answering) return {};
    return window_.RemoteMeters;
}

void EditorControlHost::runUserStep(const std::string& label, const std::function<void()>& edit) {
    // A command that arrives while one of the window's commands waits in a
    // question joins that step: a step of its own there would close the
    // window's step half-way.
    if (!window_.History || window_.History->running()) {
        edit();
        return;
    }
    window_.History->run(QString::fromStdString(label), edit);
}

void EditorControlHost::runRecallStep(const std::string& label, const std::function<void()>& edit) {
    // A recall that joins a waiting command's step leaves the showing to it.
    const bool ownStep = window_.History && !window_.History->running();
    runUserStep(label, edit);
    // As the Recall menu does: the EQ page's band editor shows the recalled bands.
    if (ownStep && window_.pageTabs && window_.pageTabs->currentIndex() == PAGE_EQ) window_.onTabShown(PAGE_EQ);
}

std::function<void(int)> EditorControlHost::deviceSync() { return window_.runDeviceSync; }

bool EditorControlHost::bankExchangedWithUnit(int bank) {
    return window_.bankExchangedWithUnit && window_.bankExchangedWithUnit(bank);
}

int EditorControlHost::delayDisplayMode() { return window_.DelayDisplayMode; }

}  // namespace qsr
