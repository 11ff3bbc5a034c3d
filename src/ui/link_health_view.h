#pragma once
// What the main window shows of a lost link (LinkRecovery): the caption with
// " – No Response", the level meters dropped to nothing and greyed, and one
// message in the status bar.

#include <QString>
#include <functional>

#include "sync/link_recovery.h"

class QMainWindow;
class QLabel;

namespace qsr {

class LinkHealthView : public LinkRecoveryView {
public:
    LinkHealthView(QMainWindow& window, QLabel& statusPanel) : window_(window), panel_(statusPanel) {}
    // An empty caption leaves the caption as it is.
    void showLinkHealth(const std::string& caption, bool answering) override;
    void showLinkMessage(const std::string& text) override;
    // Also run when the unit stops answering (the limiter marks go off).
    std::function<void()> onSilent;
    // Where the messages go (the log has them already); unset: the panel.
    std::function<void(const QString&)> showMessage;

private:
    QMainWindow& window_;
    QLabel& panel_;
};

}  // namespace qsr
