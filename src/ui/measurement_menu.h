#pragma once
// The "Measurement" menu: loads measured responses onto the graphs of the
// selected channel, lists them to remove one or all, and switches between
// the curves as measured and with the channel's EQ and crossover applied.
// The measurements live in a MeasurementStore (per channel, until the editor
// closes); the X-Over, EQ and Display graphs draw them from there.
//
// What the main window does with it:
//   Measurements = new MeasurementMenu(bar->addMenu("&Measurement"), model, prompter, this);
//   Measurements->channel = [..] { return the modix the page shows; };
//   Measurements->addGraph(page->Graph) for each of the three graphs.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "editors/measurement_store.h"

namespace qsr {

class Model;
class Prompter;
class ResponseGraph;

class MeasurementMenu : public QObject {
    Q_OBJECT
public:
    MeasurementMenu(QMenu* menu, Model& model, Prompter& prompter, QObject* parent = nullptr);

    MeasurementStore& store() { return store_; }
    const MeasurementStore& store() const { return store_; }

    // A graph that draws the store's measurements and is repainted when they
    // change.
    void addGraph(ResponseGraph* graph);

    // The channel (modix 1..10) the menu acts on; input A when unset.
    std::function<int()> channel;
    // Asks for the file to load; empty: cancelled. Unset: a file dialog.
    std::function<QString()> chooseFile;

    // Reads a file and adds it to channel modix; a file that cannot be read
    // is reported through the prompter and nothing is added.
    bool LoadFile(const QString& path, int modix);
    // The menu items' work, for the selected channel.
    void onLoadMeasurementTriggered();
    void RemoveAt(int index);
    void RemoveAll();
    void SetShowApplied(bool applied);

    // "Output 3", "Input A", "Sum".
    static QString ChannelName(int modix);
    // Fills the menu for the selected channel (done each time it opens).
    void Rebuild();

    QMenu* Menu = nullptr;
    QAction* ChannelItem = nullptr;      // the channel the items act on (inert)
    QAction* LoadMeasurement = nullptr;  // "Load Measurement…"
    QAction* ShowApplied = nullptr;      // "Show with EQ and crossover applied"
    QMenu* RemoveMenu = nullptr;         // "Remove": one item per measurement
    QAction* RemoveAllItem = nullptr;    // "Remove All"

private:
    int Channel() const;
    void Changed();

    Model& model_;
    Prompter& prompter_;
    MeasurementStore store_;
    std::vector<ResponseGraph*> graphs_;
};

}  // namespace qsr
