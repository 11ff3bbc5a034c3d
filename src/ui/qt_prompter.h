#pragma once
// Prompter on modal QMessageBox: the editor's questions, warnings and error
// boxes. The box title is the caller's title, or, when that is empty, the
// usual title of the box's kind ("Warning", "Error", "Information", "Confirm").

#include <QPointer>
#include <QWidget>

#include "model/ports.h"

namespace qsr {

class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    Button ask(Severity severity, const std::string& title, const std::string& text,
               std::initializer_list<Button> buttons) override;
    int choose(Severity severity, const std::string& title, const std::string& text,
               const std::vector<std::string>& answers, const std::string& extraLabel = {},
               const std::function<void()>& extra = {}) override;

    // The title shown when the caller gives none.
    static QString defaultTitle(Severity severity);

private:
    QPointer<QWidget> parent_;
};

}  // namespace qsr
