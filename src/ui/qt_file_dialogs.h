#pragma once
// The editor's open and save dialogs on QFileDialog: the caller's window
// title, the filter and default extension of the file kind, the remembered
// file name as the proposal, existing files only when opening, a question
// before overwriting when saving.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "sync/transfer.h"

namespace qsr {

class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> ChooseFileToOpen(int kind, const std::string& name) override;
    std::optional<std::string> ChooseFileToSave(int kind, const std::string& name) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;

    // The Qt name filter of a kind, e.g. "Preset Files (*.qsr *.QSR)", and its
    // default suffix ("qsr"); empty for kinds without a dialog.
    static QString NameFilter(int kind);
    static QString DefaultSuffix(int kind);

private:
    std::optional<std::string> Run(int kind, const std::string& name, bool save);
    QPointer<QWidget> parent_;
};

}  // namespace qsr
