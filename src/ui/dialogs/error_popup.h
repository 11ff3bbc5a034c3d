#pragma once
// The device error dialog `ErrorPopup` ("!! ERROR !!"): the unit's name,
// what failed ("reports :") and why ("due to :"). It stays on top of all
// windows, is shown modeless and closes itself after 4 seconds
// (`autoCloseTimer`); each report replaces both texts and restarts the time.
//
//   popup->Report(reason, operation);  // the unit's status or a refused edit (12)

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "model/ports.h"

class QLabel;

namespace qsr {

class ErrorPopup : public QDialog {
    Q_OBJECT
public:
    // timers: where autoCloseTimer comes from (null: Qt's own timers).
    explicit ErrorPopup(QWidget* parent = nullptr, TimerPort* timers = nullptr);
    ~ErrorPopup() override;

    static constexpr int kAutoPopMs = 4000;

    // Sets the error code and the operation code and shows the dialog. For
    // code 13 the editor then takes over the unit's current settings.
    void Report(int reason, int operation = 0);

    // Handlers.
    void onShowing();
    void onAutoCloseTimeout();
    void onClosing();

    int ErrorCode = 0;      // the reason
    int OperationCode = 0;  // what failed

    // The linked unit's name for the `Name` label.
    std::function<std::string()> deviceName;
    // Takes over the unit's current settings (the main window's SyncToQSR).
    std::function<void()> takeOverUnitSettings;

    QLabel* Name = nullptr;
    QLabel* ErrorWhat = nullptr;
    QLabel* ErrorWhy = nullptr;
    std::unique_ptr<Timer> autoCloseTimer;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<TimerPort> ownTimers_;
};

}  // namespace qsr
