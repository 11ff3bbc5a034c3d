#pragma once
// The status bar's first panel: the processing figure, and the editor's
// messages over it. A message is written to the communication log whole,
// shown cut in the middle where the panel is too narrow (the tip has it
// whole), and stays at least kHoldMs, and then until a new figure takes the
// panel back.
// A click on the panel opens the recent messages in full.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLabel;

namespace qsr {

class CommLog;
class Prompter;
class Timer;
class TimerPort;

class StatusMessages : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 20000;
    static constexpr int kRecent = 8;  // messages a click shows, newest first

    StatusMessages(QLabel& panel, TimerPort& timers, Prompter& prompter, CommLog* log);
    ~StatusMessages() override;

    // A message ("" takes it away). `logged`: the log has it already.
    void showMessage(const QString& text, bool logged = false);
    // The processing figure: shown at once unless a message holds the panel.
    void showFigure(const QString& text);
    // The message shown now ("" none), whole.
    QString message() const { return message_; }
    // The last figure (shown, or waiting behind a message).
    QString figure() const { return figure_; }
    const QStringList& recent() const { return recent_; }
    // The click: the recent messages in full.
    void openMessages();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();

    QLabel& panel_;
    Prompter& prompter_;
    CommLog* log_;
    std::unique_ptr<Timer> hold_;
    QString message_;
    QString figure_;
    QStringList recent_;
    bool opening_ = false;
    bool figureFresh_ = false;  // a figure came since the message
};

}  // namespace qsr
