/*
 * Shows the editor's prompts as modal QMessageBox boxes, translating the editor's Button and
 * Severity values to and from the standard buttons and icons. ask offers standard buttons and
 * returns the one chosen. choose offers the caller's own answer texts and returns the index of the
 * one chosen. Both methods parent the box to a visible window, falling back to the application's
 * active window. Both take the severity's default caption when the title is empty, and fit the box
 * to its caption before exec.
 */
#include "ui/qt_prompter.h"

#include "ui/text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qsr {

namespace {

// Button::None has no counterpart and maps to NoButton, which ask skips when it adds buttons.
QMessageBox::StandardButton toStandard(Button b) {
    switch (b) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Abort: return QMessageBox::Abort;
    case Button::Retry: return QMessageBox::Retry;
    case Button::Ignore: return QMessageBox::Ignore;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    case Button::Save: return QMessageBox::Save;
    case Button::Discard: return QMessageBox::Discard;
    case Button::None: break;
    }
    return QMessageBox::NoButton;
}

// Any code without a Button counterpart, including NoButton, becomes None, which ask then resolves
// through the clicked button or its first button.
Button fromStandard(int b) {
    switch (b) {
    case QMessageBox::Ok: return Button::Ok;
    case QMessageBox::Cancel: return Button::Cancel;
    case QMessageBox::Abort: return Button::Abort;
    case QMessageBox::Retry: return Button::Retry;
    case QMessageBox::Ignore: return Button::Ignore;
    case QMessageBox::Yes: return Button::Yes;
    case QMessageBox::No: return Button::No;
    case QMessageBox::Save: return Button::Save;
    case QMessageBox::Discard: return Button::Discard;
    default: return Button::None;
    }
}

// Error shows the Critical icon; a severity outside the switch gets no icon.
QMessageBox::Icon toIcon(Severity s) {
    switch (s) {
    case Severity::Information: return QMessageBox::Information;
    case Severity::Warning: return QMessageBox::Warning;
    case Severity::Error: return QMessageBox::Critical;
    case Severity::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString QtPrompter::defaultTitle(Severity severity) {
    switch (severity) {
    case Severity::Information: return QStringLiteral("Information");
    case Severity::Warning: return QStringLiteral("Warning");
    case Severity::Error: return QStringLiteral("Error");
    case Severity::Question: return QStringLiteral("Confirm");
    }
    return {};
}

Button QtPrompter::ask(Severity severity, const std::string& title, const std::string& text,
                       std::initializer_list<Button> buttons) {
    // A hidden parent (the main window while the connection dialog is open)
    // would leave the box beside the window the user works in.
    QWidget* parent = parent_ ? parent_.data() : nullptr;
    if (!parent || !parent->isVisible()) {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) parent = active;
    }
    QString caption = title.empty() ? defaultTitle(severity) : QString::fromStdString(title);
    QMessageBox box(toIcon(severity), caption, QString::fromStdString(text), QMessageBox::NoButton,
                    parent);
    // The first offered button that maps becomes the default and the last fallback answer.
    Button first = Button::None;
    for (Button b : buttons) {
        QMessageBox::StandardButton sb = toStandard(b);
        if (sb == QMessageBox::NoButton) continue;
        box.addButton(sb);
        if (first == Button::None) first = b;
    }
    // With no usable button, e.g. an empty list or only None, the box shows a single Ok and that
    // is the answer.
    if (first == Button::None) {
        box.addButton(QMessageBox::Ok);
        first = Button::Ok;
    }
    box.setDefaultButton(toStandard(first));
    // Closing the box with Escape or its close button gives the Cancel/No
    // answer when one is offered, else the first button.
    for (Button b : {Button::Cancel, Button::No, Button::Abort}) {
        bool offered = false;
        // The order of the outer list decides: offered {Yes, No, Cancel}, Escape gives Cancel, not
        // No.
        for (Button o : buttons) offered = offered || o == b;
        if (offered) {
            box.setEscapeButton(toStandard(b));
            break;
        }
    }
    FitMessageBoxToCaption(box);
    int r = box.exec();
    // exec returns the standard button's code; when it maps to nothing, the clicked button is
    // asked instead, and failing that the first button is the answer.
    Button answer = fromStandard(r);
    if (answer == Button::None) {
        QAbstractButton* clicked = box.clickedButton();
        answer = clicked ? fromStandard(box.standardButton(clicked)) : first;
        if (answer == Button::None) answer = first;
    }
    return answer;
}

int QtPrompter::choose(Severity severity, const std::string& title, const std::string& text,
                       const std::vector<std::string>& answers, const std::string& extraLabel,
                       const std::function<void()>& extra) {
    // No answers means no box at all and the result -1.
    if (answers.empty()) return -1;
    QWidget* parent = parent_ ? parent_.data() : nullptr;
    if (!parent || !parent->isVisible()) {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) parent = active;
    }
    QString caption = title.empty() ? defaultTitle(severity) : QString::fromStdString(title);
    QMessageBox box(toIcon(severity), caption, QString::fromStdString(text), QMessageBox::NoButton, parent);
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < answers.size(); ++i) {
        // Only the last of two or more answers takes the reject role. With {"Save", "Discard",
        // "Cancel"}, Save and Discard accept and Cancel rejects; a single answer always accepts.
        const bool last = i + 1 == answers.size() && answers.size() > 1;
        buttons.push_back(box.addButton(QString::fromStdString(answers[i]),
                                        last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!extraLabel.empty() && extra) {
        QPushButton* more = box.addButton(QString::fromStdString(extraLabel), QMessageBox::ActionRole);
        // The box closes on any of its buttons; this one only does its work.
        more->disconnect();
        QObject::connect(more, &QPushButton::clicked, &box, [extra] { extra(); });
    }
    // answers is not empty here, so front and back exist; the first answer is the default and the
    // last answers Escape.
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    FitMessageBoxToCaption(box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (clicked == buttons[i]) return static_cast<int>(i);
    // A close without any answer button clicked counts as the last answer, the same one Escape
    // gives.
    return static_cast<int>(answers.size()) - 1;
}

}  // namespace qsr
