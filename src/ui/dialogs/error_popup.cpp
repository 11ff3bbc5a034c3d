/*
 * Shows a modeless, always-on-top error dialog with the unit's name and two red lines saying what
 * failed and why, and closes it again after a fixed time. Report stores the reason and operation
 * codes, then either shows the dialog or, if it is already visible, refreshes it. Showing runs
 * onShowing, which fills the texts from DescribeDeviceError and starts the auto-close timer.
 * Hiding by any route runs onClosing, which stops that timer. The timer comes from the TimerPort
 * passed in or, when none is given, from a QtTimerPort the dialog owns.
 */
#include "ui/dialogs/error_popup.h"

#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "link/qt/qt_timer_port.h"
#include "model/presets.h"

namespace qsr {

ErrorPopup::ErrorPopup(QWidget* parent, TimerPort* timers) : QDialog(parent) {
    setObjectName("ErrorPopup");
    setWindowTitle(QStringLiteral("!! ERROR !!"));
    // The parent's font is taken before the labels are built, so the fixed size computed below
    // fits the caller's text size.
    if (parent) setFont(parent->font());
    // CustomizeWindowHint with only the title and close hints leaves out the minimize and maximize
    // buttons; WindowStaysOnTopHint keeps it above the main window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(false);
    setModal(false);
    // A report that closes itself must not take the keyboard from what the
    // user is doing (a drag, a typed value).
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    Name = new QLabel(this);
    Name->setObjectName("Name");
    QFont bold = Name->font();
    bold.setBold(true);
    Name->setFont(bold);
    auto* reports = new QLabel(QStringLiteral("reports :"), this);
    ErrorWhat = new QLabel(this);
    ErrorWhat->setObjectName("ErrorWhat");
    ErrorWhat->setFont(bold);
    auto* dueTo = new QLabel(QStringLiteral("due to :"), this);
    ErrorWhy = new QLabel(this);
    ErrorWhy->setObjectName("ErrorWhy");
    ErrorWhy->setFont(bold);
    // One palette is copied onto both result labels, so both lines show in the same red.
    QPalette red = ErrorWhy->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    ErrorWhat->setPalette(red);
    ErrorWhy->setPalette(red);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Centred in the window: stretch above and below the three lines.
    grid->setRowStretch(0, 1);
    grid->addWidget(Name, 1, 0, 1, 2);
    grid->addWidget(reports, 2, 0);
    grid->addWidget(ErrorWhat, 2, 1);
    grid->addWidget(dueTo, 3, 0);
    grid->addWidget(ErrorWhy, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(grid, 1);

    // Wide enough for the longest texts of the tables.
    ErrorWhat->setText(QStringLiteral("Cannot change Parameter"));
    ErrorWhy->setText(QStringLiteral("Destination Preset(s) is Locked"));
    Name->setText(QStringLiteral("WWWWWWWWWWWWWWWW"));
    // Sample texts are set before adjustSize so that the fixed size fits the longest messages;
    // they are cleared again at once, and onShowing sets the real ones.
    adjustSize();
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // The size never goes below 260 by 120: a hint of 240 by 130 gives 260 by 130.
    setFixedSize(std::max(260, hint.width()), std::max(120, hint.height()));
    ErrorWhat->clear();
    ErrorWhy->clear();
    Name->clear();

    // Without an injected TimerPort, the dialog creates and keeps its own, so the timer's source
    // lives as long as the dialog.
    if (!timers) {
        ownTimers_ = std::make_unique<QtTimerPort>();
        timers = ownTimers_.get();
    }
    // Disabled until the dialog is shown.
    autoCloseTimer = timers->createTimer([this] { onAutoCloseTimeout(); }, false);
}

ErrorPopup::~ErrorPopup() {
    if (autoCloseTimer) autoCloseTimer->stop();
    // ownTimers_ is declared after autoCloseTimer, so members are destroyed with the port first;
    // resetting the timer here frees it while its port still exists.
    autoCloseTimer.reset();
}

void ErrorPopup::Report(int reason, int operation) {
    ErrorCode = reason;
    OperationCode = operation;
    // A visible dialog gets no new showEvent, so onShowing is called directly to refresh the texts
    // and restart the countdown.
    if (isVisible()) {
        // Shown already: new texts, the 4 seconds start again.
        onShowing();
    } else {
        // Centred on the desktop.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // The window's top-left is the area's centre minus half the fixed size: a centre at
            // (960, 520) and a 260 by 120 popup give (830, 460).
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        show();
    }
    // Raised on every report, including repeats, so it comes back above other windows;
    // WA_ShowWithoutActivating keeps the keyboard focus where it was.
    raise();
    // The description of the codes decides whether the unit's settings are taken over; this
    // happens on every such report, and only when the callback is set.
    if (DescribeDeviceError(reason, operation).takeOverUnitSettings && takeOverUnitSettings) takeOverUnitSettings();
}

void ErrorPopup::onShowing() {
    // Without a deviceName callback the name line stays empty.
    Name->setText(deviceName ? QString::fromStdString(deviceName()) : QString());
    const DeviceErrorText text = DescribeDeviceError(ErrorCode, OperationCode);
    ErrorWhat->setVisible(true);
    ErrorWhat->setText(QString::fromStdString(text.what));
    ErrorWhy->setText(QString::fromStdString(text.why));
    // Starts the kAutoPopMs (4000 ms) countdown; a repeated report comes through here again and
    // starts it anew.
    autoCloseTimer->start(kAutoPopMs);
}

void ErrorPopup::onAutoCloseTimeout() { close(); }

void ErrorPopup::onClosing() { autoCloseTimer->stop(); }

void ErrorPopup::showEvent(QShowEvent* e) {
    // The labels are filled before the base handler runs, so the first paint already shows the new
    // texts.
    onShowing();
    QDialog::showEvent(e);
}

void ErrorPopup::hideEvent(QHideEvent* e) {
    // However it closes (its timer, the close box, Escape), the timer stops.
    onClosing();
    QDialog::hideEvent(e);
}

}  // namespace qsr
