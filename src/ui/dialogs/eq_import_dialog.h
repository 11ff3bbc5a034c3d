#pragma once
// EQ import and export of the selected channel.
//
// Import: the filter-settings text is fitted onto the channel's nine bands
// (FitEqFilters); the dialog shows the report and both curves, the wanted
// response and the one the unit will make, on the EQ graph's axis. Apply
// sets the bands as one undoable step; Cancel changes nothing. A text that
// cannot be fitted shows why, with only a Close button.
//
// Export: the channel's bands as the same kind of text, written through a
// temporary file so an existing file is never left half written.

#include <QDialog>
#include <QString>
#include <functional>

#include "editors/eq_fit.h"

class QDialogButtonBox;
class QPlainTextEdit;

namespace qsr {

class EditHistory;
class Model;
class ResponseGraph;

class EqImportDialog : public QDialog {
    Q_OBJECT
public:
    EqImportDialog(const EqFit& fit, const QString& fileName, QWidget* parent = nullptr);
    const EqFit& fit() const { return fit_; }
    QPlainTextEdit* Report = nullptr;
    ResponseGraph* Graph = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    EqFit fit_;
};

// Reads the file and fits it onto channel `modix`; then `decide` (by default
// the dialog's exec) says whether to apply. Returns true when the bands were
// set (one step in the history). A file that cannot be read gives *error.
bool ImportEqFile(QWidget* parent, Model& model, EditHistory& history, int modix, const QString& path,
                  QString* error, const std::function<bool(EqImportDialog&)>& decide = {});

// Writes channel `modix`'s EQ to `path`; an empty string when written, else why not.
QString ExportEqFile(const Model& model, int modix, const QString& path);

}  // namespace qsr
