/*
 * Fills a given menu with a disabled channel caption, a Load item, a checkable "applied" toggle, a
 * Remove submenu and Remove All, and keeps loaded measurements per channel module in store_. Each
 * ResponseGraph added with addGraph reads that store. The channel comes from the optional
 * `channel` callback and falls back to Input A. Every change to the store goes through Changed,
 * which repaints each graph and rebuilds the menu. The menu is also rebuilt before it is shown, so
 * it follows the current channel.
 */
#include "ui/measurement_menu.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>

#include "model/model.h"
#include "model/ports.h"
#include "widgets/measurement_overlay.h"
#include "widgets/response_graph.h"

namespace qsr {

MeasurementMenu::MeasurementMenu(QMenu* menu, Model& model, Prompter& prompter, QObject* parent)
    : QObject(parent), Menu(menu), model_(model), prompter_(prompter) {
    Menu->setObjectName("Measurement1");
    ChannelItem = Menu->addAction(QString());
    ChannelItem->setEnabled(false);
    LoadMeasurement = Menu->addAction(QStringLiteral("&Load Measurement\u2026"));
    LoadMeasurement->setObjectName("LoadMeasurement");
    ShowApplied = Menu->addAction(QStringLiteral("Show with EQ and crossover &applied"));
    ShowApplied->setObjectName("ShowApplied");
    ShowApplied->setCheckable(true);
    Menu->addSeparator();
    RemoveMenu = Menu->addMenu(QStringLiteral("&Remove"));
    RemoveMenu->setObjectName("RemoveMeasurement");
    RemoveAllItem = Menu->addAction(QStringLiteral("Remove A&ll"));
    RemoveAllItem->setObjectName("RemoveAllMeasurements");

    connect(LoadMeasurement, &QAction::triggered, this, &MeasurementMenu::onLoadMeasurementTriggered);
    connect(ShowApplied, &QAction::toggled, this, &MeasurementMenu::SetShowApplied);
    connect(RemoveAllItem, &QAction::triggered, this, &MeasurementMenu::RemoveAll);
    connect(Menu, &QMenu::aboutToShow, this, &MeasurementMenu::Rebuild);
    // The first Rebuild sets the caption and the item states before the menu is ever shown.
    Rebuild();
}

void MeasurementMenu::addGraph(ResponseGraph* graph) {
    // A null graph is ignored. The graph gets a pointer to store_, so it sees later changes but
    // only redraws when Changed calls update.
    if (!graph) return;
    graph->setMeasurements(&store_);
    graphs_.push_back(graph);
}

int MeasurementMenu::Channel() const {
    const int modix = channel ? channel() : kInputAModix;
    // A callback result that is not a channel also falls back to Input A.
    return IsChannelModix(modix) ? modix : kInputAModix;
}

QString MeasurementMenu::ChannelName(int modix) {
    // Outputs are numbered from 1 and inputs are lettered, so kFirstOutputModix gives "Output 1"
    // and kInputAModix + 1 gives "Input B". Other modules give an empty string.
    if (IsOutputModix(modix)) return QStringLiteral("Output %1").arg(modix - kFirstOutputModix + 1);
    if (modix == kSumModix) return QStringLiteral("Sum");
    if (IsInputModix(modix)) return QStringLiteral("Input %1").arg(QChar(u'A' + (modix - kInputAModix)));
    return QString();
}

void MeasurementMenu::Changed() {
    for (ResponseGraph* g : graphs_) g->update();
    Rebuild();
}

bool MeasurementMenu::LoadFile(const QString& path, int modix) {
    const QString name = QFileInfo(path).fileName();
    MeasurementRead read = ReadMeasurementFile(path.toLocal8Bit().toStdString());
    if (!read.ok()) {
        // The file name, without its folder, appears in the error and becomes the measurement's
        // stored name.
        const std::string text = "Cannot load the measurement " + name.toStdString() + ".\n" + read.error;
        prompter_.ask(Severity::Error, std::string(), text, {Button::Ok});
        return false;
    }
    // A negative index from Add rejects the measurement without a message.
    if (store_.Add(modix, name.toStdString(), std::move(read.measurement)) < 0) return false;
    Changed();
    return true;
}

void MeasurementMenu::onLoadMeasurementTriggered() {
    const int modix = Channel();
    const QString path = chooseFile
                             ? chooseFile()
                             : QFileDialog::getOpenFileName(
                                   Menu->parentWidget(),
                                   QStringLiteral("Load Measurement for %1").arg(ChannelName(modix)), QString(),
                                   QStringLiteral("Measurements (*.txt *.csv *.frd *.dat);;All files (*)"));
    if (path.isEmpty()) return;
    LoadFile(path, modix);
}

void MeasurementMenu::RemoveAt(int index) {
    // The index is taken in the current channel's list, and Changed runs only when something was
    // removed.
    if (store_.Remove(Channel(), index)) Changed();
}

void MeasurementMenu::RemoveAll() {
    const uint64_t before = store_.revision();
    store_.RemoveAll(Channel());
    // Comparing revisions avoids a repaint and a rebuild when the channel had nothing to remove.
    if (store_.revision() != before) Changed();
}

void MeasurementMenu::SetShowApplied(bool applied) {
    // setChecked emits toggled, which calls this method again with the same value. That inner call
    // updates the store and calls Changed, and this outer call then stops at the next check, so
    // Changed runs only once.
    if (ShowApplied->isChecked() != applied) ShowApplied->setChecked(applied);  // comes back here
    if (store_.showApplied == applied) return;
    store_.showApplied = applied;
    Changed();
}

void MeasurementMenu::Rebuild() {
    const int modix = Channel();
    const auto& list = store_.Of(modix);
    ChannelItem->setText(QStringLiteral("Channel: ") + ChannelName(modix));
    RemoveMenu->clear();
    // Each item captures its index i at build time. This holds only because the submenu is rebuilt
    // after every change and before every showing.
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        QPixmap swatch(12, 12);
        swatch.fill(OverlayColour(list[static_cast<size_t>(i)].colour));
        QAction* a = RemoveMenu->addAction(QIcon(swatch), QString::fromStdString(list[static_cast<size_t>(i)].name));
        connect(a, &QAction::triggered, this, [this, i] { RemoveAt(i); });
    }
    // Both remove commands are disabled while the channel has no measurements.
    RemoveMenu->setEnabled(!list.empty());
    RemoveAllItem->setEnabled(!list.empty());
}

}  // namespace qsr
