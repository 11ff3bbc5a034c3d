// The EQ import dialog and the file side of EQ import and export.

#include "ui/dialogs/eq_import_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "model/control_text.h"
#include "ui/edit_history.h"
#include "widgets/response_graph.h"

namespace qsr {

namespace {
// A filter-settings text is a few kilobytes; anything far larger is not one.
constexpr qint64 kLargestEqText = 1 << 20;
}  // namespace

// Builds the preview of a fit: the file name, the response graph, the fit's report and buttons
// chosen by fit.ok; a failed fit offers only Close, so this dialog can then never be accepted.
EqImportDialog::EqImportDialog(const EqFit& fit, const QString& fileName, QWidget* parent)
    : QDialog(parent), fit_(fit) {
    setObjectName("EqImportDialog");
    setWindowTitle(QStringLiteral("Import EQ - ") + QString::fromStdString(ModuleName(fit.modix)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QFileInfo(fileName).fileName(), this));

    Graph = new ResponseGraph(this);
    Graph->setObjectName("EqImportGraph");
    Graph->setFixedSize(kGraphWidth, kGraphHeight);
    // The painter reads fit_, the dialog's own member, on every repaint; the wanted curve is drawn
    // in blue first, then the fitted curve in red over it, and a failed fit shows only the
    // background and the zero line.
    Graph->setPainter([this](QPainter& p) {
        FillGraph(p, Graph->buttonFaceColour());
        DrawZeroLine(p);
        if (!fit_.ok) return;
        GraphRows rows{};
        CurveRows(fit_.wanted, rows);
        DrawRows(p, rows, QColor(0, 0, 255));
        CurveRows(fit_.fitted, rows);
        DrawRows(p, rows, QColor(255, 0, 0));
    });
    layout->addWidget(Graph);
    auto* legend = new QLabel(fit.ok ? QStringLiteral("Blue: wanted response    Red: what the unit will make")
                                     : QStringLiteral("Nothing will be changed."),
                              this);
    layout->addWidget(legend);

    Report = new QPlainTextEdit(this);
    Report->setObjectName("EqImportReport");
    Report->setReadOnly(true);
    Report->setPlainText(QString::fromStdString(fit.Report()));
    Report->setMinimumHeight(140);
    layout->addWidget(Report);

    Buttons = new QDialogButtonBox(this);
    if (fit.ok) {
        Buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
        Buttons->addButton(QDialogButtonBox::Cancel);
    } else {
        Buttons->addButton(QDialogButtonBox::Close);
    }
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
}

// Reads the file, fits it to module modix, shows the preview and changes the model only when the
// preview is accepted and the fit is ok; decide, when given, answers in place of a modal exec.
bool ImportEqFile(QWidget* parent, Model& model, EditHistory& history, int modix, const QString& path,
                  QString* error, const std::function<bool(EqImportDialog&)>& decide) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Checked before readAll so that an oversized file is never loaded; the limit 1 << 20 is
    // 1048576 bytes.
    if (file.size() > kLargestEqText) {
        if (error) *error = QStringLiteral("%1 is too large for an EQ filter-settings text").arg(path);
        return false;
    }
    const QByteArray text = file.readAll();
    const EqFit fit = FitEqFilters(std::string_view(text.constData(), static_cast<size_t>(text.size())), model, modix);
    EqImportDialog dialog(fit, path, parent);
    const bool accepted = decide ? decide(dialog) : dialog.exec() == QDialog::Accepted;
    // Cancelling or a failed fit returns false and leaves *error untouched; error is set only for
    // read or apply failures.
    if (!accepted || !fit.ok) return false;
    bool applied = false;
    std::string why;
    // The change runs inside history.run so it becomes one step labelled with the module name;
    // applied and why are filled in by the lambda and read after run returns.
    history.run(QStringLiteral("Import EQ to ") + QString::fromStdString(ModuleName(modix)),
                [&] { applied = ApplyEqFit(model, fit, &why); });
    if (!applied && error) *error = QString::fromStdString(why);
    return applied;
}

// Returns an empty string on success, otherwise the message; QSaveFile replaces the target only on
// commit, so a failed write leaves any existing file as it was.
QString ExportEqFile(const Model& model, int modix, const QString& path) {
    const std::string text = ExportEqText(model, modix);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace qsr
