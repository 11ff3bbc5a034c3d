#pragma once
// The editor's side of the remote control (ControlHost): the main window's
// model and banks, the linked unit, the meters its status answers left, and
// one undo step of the main window's edit history for every command, so a
// remote set is taken back by Ctrl+Z as the user's own edit is. The pages
// show the new values after the next main tick, as for any model change.

#include "control/control_service.h"

namespace qsr {

class Banks;
class LinkRecovery;
class LinkSession;
class MainWindow;
class Model;

class EditorControlHost : public control::ControlHost {
public:
    // session and recovery may be null (stand-alone editor, tests).
    EditorControlHost(MainWindow& window, Model& model, Banks& banks, LinkSession* session,
                      LinkRecovery* recovery);

    Model& model() override { return model_; }
    Banks& banks() override { return banks_; }
    control::UnitState unit() override;
    control::MeterState meters() override;
    void runUserStep(const std::string& label, const std::function<void()>& edit) override;
    void runRecallStep(const std::string& label, const std::function<void()>& edit) override;
    std::function<void(int dataSetBits)> deviceSync() override;
    bool bankExchangedWithUnit(int bank) override;
    int delayDisplayMode() override;

private:
    MainWindow& window_;
    Model& model_;
    Banks& banks_;
    LinkSession* session_;
    LinkRecovery* recovery_;
};

}  // namespace qsr
