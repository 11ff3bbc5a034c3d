/*
 * Shows either the latest processing figure or an editor message over it on one status label.
 * showMessage logs the text, keeps it in a newest-first list of at most kRecent entries and starts
 * the hold timer; showFigure only stores the figure while the hold is active. When the hold ends,
 * a figure that came in the meantime clears the message. Show cuts the text in the middle to fit
 * the label. The event filter redraws the text on resize and opens the list on a left click.
 */
#include "ui/status_messages.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

#include "link/comm_log.h"
#include "model/ports.h"

namespace qsr {

StatusMessages::StatusMessages(QLabel& panel, TimerPort& timers, Prompter& prompter, CommLog* log)
    : panel_(panel), prompter_(prompter), log_(log) {
    // Held long enough: a figure that came meanwhile takes the panel back;
    // without one (no unit answering) the message stays until one comes.
    hold_ = timers.createTimer([this] {
        // With no fresh figure the message stays; a later showFigure clears it once the hold is no
        // longer active.
        if (!figureFresh_) return;
        message_.clear();
        Show();
    }, true);
    panel_.installEventFilter(this);
    panel_.setCursor(Qt::PointingHandCursor);
}

StatusMessages::~StatusMessages() = default;

void StatusMessages::showMessage(const QString& text, bool logged) {
    message_ = text;
    // Stopping the hold lets the next figure show at once; the recent list is left as it was.
    if (text.isEmpty()) {
        hold_->stop();
        Show();
        return;
    }
    if (!logged && log_) log_->LogText(text.toLocal8Bit().toStdString());
    // A figure shown before this message must not end its hold.
    figureFresh_ = false;
    // Removing before prepending moves a repeated text to the front: [a, b] shown b gives [b, a].
    recent_.removeAll(text);
    recent_.prepend(text);
    while (recent_.size() > kRecent) recent_.removeLast();
    hold_->start(kHoldMs);
    Show();
}

void StatusMessages::showFigure(const QString& text) {
    figure_ = text;
    figureFresh_ = true;
    if (hold_->isActive()) return;
    message_.clear();
    Show();
}

void StatusMessages::Show() {
    const QString& text = message_.isEmpty() ? figure_ : message_;
    // The room is the content width less the margin on both sides (a negative margin counts as 0)
    // and 4 pixels: width 200, margin 2 gives 192.
    const int room = panel_.contentsRect().width() - 2 * std::max(0, panel_.margin()) - 4;
    const QString shown =
        room > 0 ? panel_.fontMetrics().elidedText(text, Qt::ElideMiddle, room) : text;
    panel_.setText(shown);
    panel_.setToolTip(shown != text ? text : QString());
    if (!recent_.isEmpty() && panel_.toolTip().isEmpty()) panel_.setToolTip(QStringLiteral("Click for the recent messages"));
}

void StatusMessages::openMessages() {
    // opening_ stops a second click from opening another prompt while ask has not returned.
    if (recent_.isEmpty() || opening_) return;
    opening_ = true;
    prompter_.ask(Severity::Information, "Messages", recent_.join(QStringLiteral("\n\n")).toStdString(), {Button::Ok});
    opening_ = false;
}

bool StatusMessages::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &panel_) {
        if (event->type() == QEvent::Resize) {
            Show();
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            openMessages();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qsr
