#pragma once
// The whole editor on a serial line whose far end is a bus of virtual units
// (an in-memory line, simulated time, scripted questions and file dialogs).

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/acting_prompter.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/model.h"
#include "model/ports.h"
#include "sync/sync_engine.h"
#include "tools/emu/virtual_device.h"
#include "ui/dialogs/connection_window.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/main_window.h"
#include "ui/remote_app.h"
#include "editor_rig.h"

namespace qsr {


// A serial line whose far end is a bus of virtual units. What the editor
// writes reaches the units at once; their answers wait in the input until
// the editor's next receive pass. Every message the editor wrote is kept.
class BusLine : public MemoryTransport {
public:
    BusLine(const emu::BusSetup& setup, SimTimerPort& clock) : bus(setup), clock_(clock) {}
    int write(const uint8_t* data, int length) override {
        const int n = MemoryTransport::write(data, length);
        if (n > 0) {
            bus.receive(data, static_cast<size_t>(n), clock_.nowMs());
            Deliver();
        }
        return n;
    }
    // Front-panel knobs and the like.
    void Advance() {
        bus.advance(clock_.nowMs());
        Deliver();
    }
    // Messages written with this command byte.
    std::vector<std::vector<uint8_t>> Sent(uint8_t command) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& m : written)
            if (m.size() > 6 && m[6] == command) out.push_back(m);
        return out;
    }
    emu::VirtualBus bus;

private:
    void Deliver() {
        std::vector<uint8_t> out = bus.takeOutput();
        if (isOpen() && !out.empty()) inject(out);
    }
    SimTimerPort& clock_;
};

inline emu::BusSetup BusUnits(std::initializer_list<int> numbers) {
    emu::BusSetup s;
    for (int n : numbers) s.units.push_back(emu::UnitSetup{n, 105, "UNIT " + std::to_string(n + 1), true});
    return s;
}

// The editor on a bus line. Only COM 3 exists; the configuration is kept in
// a scratch folder.
struct BusRig {
    SimTimerPort timers;
    ActingPrompter prompter;
    ScriptedFileDialogs files;
    CommLog log{std::string()};
    std::unique_ptr<BusLine> line;
    QTemporaryDir dir;
    std::unique_ptr<RemoteApp> app;
    std::unique_ptr<Timer> knobs;

    explicit BusRig(const emu::BusSetup& setup = BusUnits({0}), const std::string& port = "COM3") {
        line = std::make_unique<BusLine>(setup, timers);
        line->available = {3};
        log.setKeepLines(true);
        RemoteServices s;
        s.prompter = &prompter;
        s.fileDialogs = &files;
        s.timers = &timers;
        s.transport = line.get();
        s.log = &log;
        s.configPath = dir.filePath("qsr-remote.ini").toStdString();
        s.keptFolder = dir.filePath("kept").toStdString();
        RemoteOptions o;
        o.port = port;
        app = std::make_unique<RemoteApp>(o, s);
        knobs = timers.createTimer([this] { line->Advance(); }, false);
        knobs->start(10);
    }
    ~BusRig() {
        if (dialog()->isVisible()) dialog()->hide();
        app->mainWindow->hide();
    }
    ConnectionWindow* dialog() const { return app->connectionWindow; }
    MainWindow* form() const { return app->mainWindow; }
    ProgressDialog* progress() const { return app->progressDialog; }
    Model& model() const { return *app->model; }
    emu::VirtualDevice& unit(size_t i = 0) const { return line->bus.unit(i); }
    void advance(int ms) { timers.advance(ms); }
    // Connect, and the search window with its answers.
    void Connect() {
        form()->show();
        form()->onConnectTriggered();
        advance(2000);
    }
    QString status() const { return dialog()->StatusPanel->text(); }
    // Advances in receive-timer steps until the dialog is no longer busy.
    bool RunToEnd(int maxMs = 60000) {
        for (int t = 0; t < maxMs && dialog()->busy(); t += 50) advance(50);
        return !dialog()->busy();
    }
    // Until no transfer runs (e.g. the unit's settings taken on linking).
    void Settle() {
        for (int t = 0; t < 60000 && app->engine->active(); t += 50) advance(50);
    }
    // Connect, search and return linked (with the unit's settings taken
    // where the editor's were not known to be the unit's).
    void Link() {
        Connect();
        dialog()->staySyncCheck->setChecked(true);
        dialog()->closeButton->click();
        Settle();
    }
    std::string config() const {
        QFile f(dir.filePath("qsr-remote.ini"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
};


}  // namespace qsr
