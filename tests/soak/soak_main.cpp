// qsr-soak: the editor's link against `qsr-tool emulate` through a real
// pseudo-terminal for a while, with random edits from both sides and bulk
// transfers in between; at the end the editor's settings must equal the
// unit's.
//
//   qsr-soak --tool build/qsr-tool [--seconds 40] [--seed 1] [--wiggle 0.07]
//            [--ser2net raw|rfc2217] [--bench-edit-latency N]
//
// With --ser2net the editor reaches the unit through a real ser2net on a
// loopback port (socket:// or rfc2217://), as a unit behind a network serial
// server is reached.
//
// The editor side is what the main window runs: the serial port, Qt timers,
// LinkSession (its MainTick every 120 ms sends the queued edits and asks for
// the status) and SyncEngine. Edits go through ModuleControl::SetFromView as
// the widgets do; the unit turns its front-panel knobs (--wiggle) and reports
// them. Every few seconds a transfer runs: the quick ones of the main window
// (settings from the unit, settings to the unit) and, now and then, a whole
// synchronisation through the connection dialog.
//
// --bench-edit-latency N measures instead how long a single edit takes to
// reach the unit (see bench/edit_latency_net.sh): N edits of one fader, each
// alone on the line; from SetFromView to the moment the unit has taken the
// message in (the emulator's --stamp, CLOCK_MONOTONIC on the same machine).
// It prints median, 99th percentile and maximum against the bound: one send
// tick (the main timer's 120 ms) plus the message's time on a 38400 baud line.
//
// At the end the knobs are stopped (SIGUSR1 to the emulator), the last edits
// are sent, and the unit's current settings are pulled and compared with what
// the editor held, control by control. Exit code 0 when they are equal.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <time.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "link/comm_log.h"
#include "link/qt/qt_timer_port.h"
#include "link/qt/serial_port_qt.h"
#include "link/session.h"
#include "link/wire.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/snapshot.h"
#include "model/edit_gateway.h"
#include "sync/link_recovery.h"
#include "sync/sync_engine.h"

using namespace qsr;

namespace {

struct Options {
    QString tool;
    int seconds = 40;
    unsigned seed = 1;
    QString wiggle = "0.07";
    int transferEveryMs = 2500;
    bool unplug = false;  // at the end: the line goes away mid-transfer, then comes back
    bool verbose = false; // the editor's log, its edits and the unit's messages on standard error
    QString ser2net;      // "raw" or "rfc2217": through ser2net on a loopback port
    int benchEdits = 0;   // > 0: measure the latency of this many single edits instead
};

bool ReadOptions(const QStringList& args, Options& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = true;
        if (a == "--tool") o.tool = v;
        else if (a == "--seconds") o.seconds = v.toInt(&ok);
        else if (a == "--seed") o.seed = v.toUInt(&ok);
        else if (a == "--wiggle") o.wiggle = v;
        else if (a == "--transfer-every") o.transferEveryMs = static_cast<int>(v.toDouble(&ok) * 1000);
        else if (a == "--bench-edit-latency") {
            o.benchEdits = v.toInt(&ok);
            ok = ok && o.benchEdits > 0;
        } else if (a == "--ser2net") {
            o.ser2net = v;
            ok = v == "raw" || v == "rfc2217";
        }
        else if (a == "--unplug") {
            o.unplug = true;
            continue;
        } else if (a == "--verbose") {
            o.verbose = true;
            continue;
        } else {
            std::fprintf(stderr, "qsr-soak: unknown option %s\n", qPrintable(a));
            return false;
        }
        if (!ok || v.isEmpty()) {
            std::fprintf(stderr, "qsr-soak: %s wants a value\n", qPrintable(a));
            return false;
        }
        ++i;
    }
    if (o.tool.isEmpty() || o.seconds < 1 || (o.unplug && (!o.ser2net.isEmpty() || o.benchEdits > 0))) {
        std::fprintf(stderr, "usage: qsr-soak --tool QSR_TOOL [--seconds N] [--seed N] [--wiggle S] [--transfer-every S] [--unplug | --ser2net raw|rfc2217] [--bench-edit-latency N] [--verbose]\n");
        return false;
    }
    return true;
}

// Questions are answered as a user in a hurry would: OK, else Abort.
class SoakPrompter : public Prompter {
public:
    std::vector<std::string> asked;
    Button ask(Severity, const std::string&, const std::string& text, std::initializer_list<Button> buttons) override {
        asked.push_back(text);
        for (Button want : {Button::Ok, Button::Yes, Button::Abort, Button::Cancel})
            for (Button b : buttons)
                if (b == want) return want;
        return Button::None;
    }
};

class SoakView : public SyncView {
public:
    bool ended = true;
    SyncResult last;
    void runEnded(const SyncResult& r) override {
        last = r;
        ended = true;
    }
};

struct Figures {
    long edits = 0;          // SetFromView calls that changed a value
    long unitChanges = 0;    // parameter entries the unit reported
    long transfers = 0;      // runs that ended well
    long failedRuns = 0;     // runs that did not
    long statusReplies = 0;
};

// Runs the event loop until done() or the time is up. The loop sleeps until
// the next event; a timer for the time left makes sure one comes.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        wake.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Every control a widget can change that is also sent to the unit. The EQ
// band count is left out: no widget sets it to any value, the page changes it
// only by adding or deleting a band, which keeps the band selection within
// the bands in use. A count set below the selection is a state the editor
// never holds; a unit that takes such settings puts the selection right, and
// the two sides would differ.
std::vector<ModuleControl*> EditableControls(Model& m) {
    std::vector<ModuleControl*> list;
    for (int modix = 0; modix < kModuleCount; ++modix) {
        Module* mod = m.module(modix);
        if (!mod) continue;
        const bool channel = mod->kind == KindInput || mod->kind == KindOutput;
        for (int mcix = 1; mcix < mod->count; ++mcix) {
            ModuleControl& c = mod->control(mcix);
            if (channel && mcix == ctl::LastBand) continue;
            if (c.max > 0 && (c.flags & CF_EDIT) && (c.flags & CF_SEND)) list.push_back(&c);
        }
    }
    return list;
}

// The values of every stored control, by (modix, mcix).
std::map<std::pair<int, int>, int> StoredValues(Model& m) {
    std::map<std::pair<int, int>, int> v;
    for (int modix = 0; modix < kModuleCount; ++modix) {
        Module* mod = m.module(modix);
        if (!mod) continue;
        for (int mcix = 1; mcix < mod->count; ++mcix) {
            const ModuleControl& c = mod->control(mcix);
            if (c.max > 0 && (c.flags & CF_STORE) && (c.flags & CF_SEND)) v[{modix, mcix}] = c.value;
        }
    }
    return v;
}

// Main timer ticks that found a timer of the link running (the status reply
// still awaited, say) and so sent nothing.
long g_blockedTicks = 0;

double MonotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The emulator's standard error, line by line, kept since the last clear():
// with --verbose --stamp every line of received bytes reads
// "emulate: [SECONDS] in  F0 ...".
struct UnitInput {
    std::string pending;
    std::vector<std::pair<double, std::string>> lines;
    void take(const QByteArray& bytes) {
        pending.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            const std::string line = pending.substr(0, eol);
            const size_t open = line.find("emulate: ["), close = line.find("] in ");
            if (open != 0 || close == std::string::npos) continue;
            lines.emplace_back(std::atof(line.c_str() + 10), line.substr(close + 5));
        }
    }
};

// The length of the parameter message in a line of received bytes that
// carries this entry; 0 when there is none.
size_t ParamsMessageWith(const std::string& hex, const wire::ParamEntry& e) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 2 < hex.size() + 1; i += 3)
        b.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i + 1, 2).c_str(), nullptr, 16)));
    const uint8_t want[4] = {e.modix, e.mcix, wire::Hi7(e.value), wire::Lo7(e.value)};
    for (size_t start = 0; start + 8 < b.size(); ++start) {
        if (b[start] != 0xF0 || b[start + 6] != wire::SYS_EX_PARAMS) continue;
        const size_t end = std::find(b.begin() + static_cast<long>(start), b.end(), 0xF7) - b.begin();
        for (size_t at = start + 8; at + 4 <= end; at += 4)
            if (std::equal(want, want + 4, b.begin() + static_cast<long>(at))) return end - start + 1;
    }
    return 0;
}

// N single edits of input A's fader, alternating between two values, each
// given the line to itself and started at a varying point of the send tick.
int BenchEditLatency(Model& model, UnitInput& unit, int count, const std::string& portName) {
    constexpr double kSendTickMs = 120.0;  // the main timer while linked
    constexpr double kBaud = 38400.0;
    ModuleControl& fader = model.input(0).control(ctl::Gain);
    const int base = std::clamp(fader.value, 1, fader.max - 1);
    std::mt19937 rng(7);
    std::vector<double> ms;
    size_t messageBytes = 0;
    int overBound = 0, overBoundBlocked = 0;
    RunUntil([] { return false; }, 500);
    for (int i = 0; i < count; ++i) {
        const int value = i % 2 ? base : base + 1;
        const wire::ParamEntry entry{static_cast<uint8_t>(fader.modix), static_cast<uint8_t>(fader.mcix),
                                     static_cast<uint16_t>(value)};
        unit.lines.clear();
        double arrived = -1;
        const long blockedBefore = g_blockedTicks;
        const double t0 = MonotonicSeconds();
        fader.SetFromView(value);
        RunUntil([&] {
            for (const auto& [at, hex] : unit.lines)
                if (at >= t0 && arrived < 0)
                    if (const size_t n = ParamsMessageWith(hex, entry)) {
                        arrived = at;
                        messageBytes = std::max(messageBytes, n);
                    }
            return arrived >= 0;
        }, 3000);
        if (arrived < 0) {
            std::fprintf(stderr, "qsr-soak: edit %d never reached the unit\n", i + 1);
            for (const auto& [t, hex] : unit.lines) std::fprintf(stderr, "  unit got at %.6f (edit at %.6f):%s\n", t, t0, hex.c_str());
            return 1;
        }
        ms.push_back((arrived - t0) * 1000.0);
        if (ms.back() > kSendTickMs + static_cast<double>(messageBytes) * 10.0 / kBaud * 1000.0) {
            ++overBound;
            if (g_blockedTicks != blockedBefore) ++overBoundBlocked;
        }
        RunUntil([] { return false; }, 200 + static_cast<int>(rng() % 130));
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(std::ceil(q * static_cast<double>(ms.size()))) - 1]; };
    const double wireMs = static_cast<double>(messageBytes) * 10.0 / kBaud * 1000.0;
    std::printf("edit latency through %s: %zu edits, median %.1f ms, 99th percentile %.1f ms, max %.1f ms; "
                "bound: send tick %.0f ms + wire time %.1f ms (%zu-byte message at 38400 baud) = %.1f ms\n",
                portName.c_str(), ms.size(), at(0.5), at(0.99), ms.back(), kSendTickMs, wireMs, messageBytes,
                kSendTickMs + wireMs);
    std::printf("over the bound: %d edit(s), %d of them behind a tick that found the previous status reply still "
                "awaited\n", overBound, overBoundBlocked);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options opt;
    if (!ReadOptions(app.arguments(), opt)) return 2;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "qsr-soak: no temporary folder\n");
        return 2;
    }
    const QString linkPath = dir.filePath("line");
    QProcess emu;
    emu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto startEmulator = [&](const QStringList& extra) {
        emu.start(opt.tool, QStringList{"emulate", "--link", linkPath, "--seed", QString::number(opt.seed), "--name",
                                        "SOAK"} + extra);
        return emu.waitForStarted(5000);
    };
    QStringList unitOptions{"--wiggle", opt.wiggle};
    if (opt.verbose) unitOptions << "--verbose";
    // The latency bench: a still unit on a 38400 baud line that stamps what
    // it receives; its standard error is read here.
    UnitInput unitInput;
    if (opt.benchEdits > 0) {
        unitOptions = QStringList{"--verbose", "--stamp", "--line-rate", "38400"};
        emu.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&emu, &QProcess::readyReadStandardError,
                         [&] { unitInput.take(emu.readAllStandardError()); });
    }
    if (!startEmulator(unitOptions)) {
        std::fprintf(stderr, "qsr-soak: cannot start %s\n", qPrintable(opt.tool));
        return 2;
    }
    const auto stopEmulator = [&] {
        if (emu.state() == QProcess::NotRunning) return;
        emu.terminate();
        if (!emu.waitForFinished(3000)) emu.kill();
    };
    if (!RunUntil([&] { return QFile::exists(linkPath); }, 5000)) {
        std::fprintf(stderr, "qsr-soak: the emulator made no link\n");
        stopEmulator();
        return 2;
    }

    Figures fig;
    Model model;
    Banks banks(model);
    CommLog log{std::string()};
    // The unit's changes are counted from the detail lines of the log.
    log.setVerbose(true);
    log.setSink([&](const std::string& line) {
        if (line.rfind("modix ", 0) == 0) ++fig.unitChanges;
        if (opt.verbose) std::fprintf(stderr, "log: %s\n", line.c_str());
    });
    SoakPrompter prompter;
    SoakView view;
    std::string portName = linkPath.toStdString();
    // ser2net serving the unit's terminal on a free loopback port, stopped
    // when the soak ends.
    QProcess server;
    struct StopServer {
        QProcess& p;
        ~StopServer() {
            if (p.state() == QProcess::NotRunning) return;
            p.terminate();
            if (!p.waitForFinished(3000)) p.kill();
            p.waitForFinished(1000);
        }
    } stopServer{server};
    if (!opt.ser2net.isEmpty()) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "qsr-soak: no free loopback port\n");
            stopEmulator();
            return 2;
        }
        const quint16 tcpPort = probe.serverPort();
        probe.close();
        const bool rfc = opt.ser2net == "rfc2217";
        QFile conf(dir.filePath("ser2net.yaml"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("connection: &unit\n  accepter: %1tcp,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,38400n81,local\n  options:\n    kickolduser: true\n")
                       .arg(rfc ? QStringLiteral("telnet(rfc2217),") : QString())
                       .arg(tcpPort)
                       .arg(QFileInfo(linkPath).symLinkTarget())
                       .toUtf8());
        conf.close();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("ser2net"), {"-n", "-u", "-c", conf.fileName(), "-P", dir.filePath("ser2net.pid")});
        bool listening = server.waitForStarted(5000);
        for (int i = 0; listening && i < 50; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, tcpPort);
            if (s.waitForConnected(200)) break;
            if (i == 49 || server.state() != QProcess::Running) listening = false;
            QThread::msleep(100);
        }
        if (!listening) {
            std::fprintf(stderr, "qsr-soak: ser2net does not serve port %u (installed? scripts/deps.sh)\n", tcpPort);
            stopEmulator();
            return 2;
        }
        portName = (rfc ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(tcpPort);
        std::printf("soak: through ser2net at %s\n", portName.c_str());
    }
    std::map<int, std::string> ports{{1, portName}};
    SerialPortQt serial(ports, &log);
    QtTimerPort timers;
    LinkSession session(model, serial, timers, prompter, log);
    struct CountingSink : StatusSink {
        long* replies;
        void setLevel(int meter, int) override {
            if (meter == 0) ++*replies;
        }
    } sink;
    sink.replies = &fig.statusReplies;
    session.setStatusSink(&sink);
    SyncEngine engine(session, banks, prompter);
    engine.setView(&view);
    session.port().setSelectedPort(1);
    // The receive pass runs as soon as bytes arrive, as in the editor.
    bool passQueued = false;
    serial.setOnReadyRead([&] {
        if (passQueued) return;
        passQueued = true;
        QTimer::singleShot(0, [&] {
            passQueued = false;
            session.PollReceive();
        });
    });

    int rc = 0;
    auto failWith = [&](const std::string& why) {
        std::fprintf(stderr, "qsr-soak: FAIL: %s\n", why.c_str());
        rc = 1;
    };
    // The main window's timer.
    QTimer mainTick;
    QObject::connect(&mainTick, &QTimer::timeout, [&] {
        if (session.MainTick(true, false) == LinkSession::Tick::Blocked) ++g_blockedTicks;
    });

    const auto startRun = [&](const std::function<StartResult()>& start, const char* what) -> bool {
        view.ended = false;
        const StartResult r = start();
        if (r != StartResult::Started) {
            view.ended = true;
            failWith(std::string(what) + " not started: " + StartResultText(r));
            return false;
        }
        return true;
    };
    const auto waitRun = [&](const char* what) -> bool {
        if (!RunUntil([&] { return view.ended; }, 120000)) {
            engine.CancelTransfer();
            failWith(std::string(what) + " did not end");
            return false;
        }
        if (!view.last.ok()) {
            ++fig.failedRuns;
            failWith(std::string(what) + " ended badly: " + view.last.message);
            return false;
        }
        ++fig.transfers;
        return true;
    };

    QElapsedTimer clock;
    clock.start();
    // Find the unit, take everything it holds, link.
    session.discovery().ChoosePort(1);
    RunUntil([&] { return engine.deviceChosen() && !session.discovery().timeoutTimer().isActive(); }, 5000);
    if (!engine.deviceChosen()) {
        failWith("no unit found on " + portName);
        stopEmulator();
        return rc;
    }
    engine.DialogOpened();
    // The bench needs only the current settings (the line is slow there).
    const int firstPull = opt.benchEdits > 0 ? kDataSetCurrent : kDataSetAll;
    if (startRun([&] { return engine.StartRun(SyncEngine::ButtonRun(firstPull, false)); }, "first pull")) waitRun("first pull");
    engine.DialogClosed(true);
    mainTick.start(120);
    if (opt.benchEdits > 0) {
        if (rc == 0) rc = BenchEditLatency(model, unitInput, opt.benchEdits, portName);
        mainTick.stop();
        engine.DialogOpened();
        engine.DialogClosed(false);
        stopEmulator();
        return rc;
    }
    // A knob the unit turned between the end of that pull and the link is
    // not reported (an unlinked unit tells nobody), so the editor would miss
    // it. Pull the settings once more now that the link stands: from here
    // on every change on the unit is reported.
    if (rc == 0 && startRun([&] { return engine.SyncToQSR(); }, "pull after linking")) waitRun("pull after linking");
    // The edits get their whole time however long the first pulls took.
    clock.restart();

    std::mt19937 rng(opt.seed);
    const std::vector<ModuleControl*> controls = EditableControls(model);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int64_t endMs = static_cast<int64_t>(opt.seconds) * 1000;
    int64_t nextTransfer = opt.transferEveryMs;
    int transferNo = 0;
    const auto edit = [&](ModuleControl* c, int v) {
        const int before = c->value;
        c->SetFromView(c->Clamp(v));
        if (c->value == before) return;
        // A new output configuration is applied as the setup page applies
        // it: every output reconfigured, and all of that sent to the unit.
        if (c->modix == kSetupModix && c->mcix == setupctl::OpMode) model.ApplyOutputMode();
        ++fig.edits;
        if (opt.verbose) std::fprintf(stderr, "edit: modix %d, mcix %d, %d -> %d\n", c->modix, c->mcix, before, c->value);
    };
    while (rc == 0 && clock.elapsed() < endMs) {
        // A burst of one to four edits, then a little time for the line.
        for (int k = 1 + pick(4); k > 0; --k) {
            ModuleControl* c = controls[static_cast<size_t>(pick(static_cast<int>(controls.size())))];
            // Small turns mostly, a jump now and then.
            edit(c, pick(5) == 0 ? pick(c->max + 1) : c->value + pick(7) - 3);
        }
        RunUntil([] { return false; }, 10 + pick(60));
        if (clock.elapsed() < nextTransfer || !view.ended) continue;
        nextTransfer = clock.elapsed() + opt.transferEveryMs;
        // Mostly the quick transfers of the linked main window (edits go on
        // meanwhile); every fifth a whole synchronisation in the dialog.
        bool quick = true;
        switch (transferNo++ % 5) {
        case 0:
        case 2: startRun([&] { return engine.SyncToQSR(); }, "settings from the unit"); break;
        case 1:
        case 3: startRun([&] { return engine.SyncToPc(); }, "settings to the unit"); break;
        default: {
            quick = false;
            const bool toUnit = (transferNo / 5) % 2 == 1;
            mainTick.stop();
            engine.DialogOpened();
            if (startRun([&] { return engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, toUnit)); },
                         toUnit ? "synchronisation to the unit" : "synchronisation from the unit"))
                waitRun("synchronisation");
            engine.DialogClosed(true);
            mainTick.start(120);
            break;
        }
        }
        if (!quick) continue;
        // Quick transfers end while the edits go on.
        while (!view.ended && rc == 0 && clock.elapsed() < endMs + 60000) {
            for (int k = 1 + pick(3); k > 0; --k) {
                ModuleControl* c = controls[static_cast<size_t>(pick(static_cast<int>(controls.size())))];
                edit(c, c->value + pick(7) - 3);
            }
            RunUntil([&] { return view.ended; }, 30 + pick(60));
        }
        if (view.ended && rc == 0) {
            if (view.last.ok()) ++fig.transfers;
            else {
                ++fig.failedRuns;
                failWith("transfer ended badly: " + view.last.message);
            }
        }
    }

    // Still the knobs, send what is left, let the line settle.
    ::kill(static_cast<pid_t>(emu.processId()), SIGUSR1);
    RunUntil([&] { return false; }, 600);
    RunUntil([&] { return view.ended && !model.HasSend() && !model.HasChanges(); }, 20000);
    RunUntil([&] { return false; }, 600);
    // An edit that crossed a knob's report on the line is settled, as in the
    // editor, by the read-back of the unit's settings once edits have
    // settled: the editor's recovery is attached now that no more transfers
    // of the soak start, and its read-back is waited for.
    LinkRecovery recovery(session, engine, banks, timers);
    const auto unsettled = [&] {
        const EditGateway& e = model.edits();
        return e.Count(EditFate::Sent) + e.Count(EditFate::Answered) + e.Count(EditFate::Unknown);
    };
    RunUntil([&] { return unsettled() == 0 && recovery.state() == LinkRecovery::State::Linked; }, 20000);
    // The unit's last knob turn reaches the editor in a status answer: hear
    // two more (the first may have been asked for before the knobs stopped),
    // however slowly a loaded machine runs, before the settings are compared.
    const long repliesBefore = fig.statusReplies;
    RunUntil([&] { return fig.statusReplies >= repliesBefore + 2; }, 20000);
    RunUntil([&] { return view.ended && !model.HasSend() && !model.HasChanges(); }, 20000);
    const auto editorValues = StoredValues(model);
    // The unit's current settings, pulled: the image as the unit sent it,
    // before the editor settles it (a band selection beyond the bands in
    // use, say, which the editor then sets right on both sides).
    long compared = 0, differing = 0;
    if (rc == 0 && startRun([&] { return engine.SyncToQSR(); }, "final pull") && waitRun("final pull")) {
        const Snapshot& unitImage = banks.currentImage;
        for (const auto& [key, value] : editorValues) {
            ++compared;
            const int at = SnapshotWordIndex(model, key.first, key.second);
            const int unit = at < 0 ? -1 : unitImage.words[static_cast<size_t>(at)];
            if (unit != value) {
                if (++differing <= 20)
                    std::fprintf(stderr, "  differs: %d:%d editor %d, unit %d\n", key.first, key.second, value, unit);
            }
        }
        if (differing) failWith(std::to_string(differing) + " of " + std::to_string(compared) + " settings differ");
    }
    mainTick.stop();
    engine.DialogOpened();
    std::string unplugMessage;
    if (rc == 0 && opt.unplug) {
        // The adapter is pulled out in the middle of a transfer: the
        // emulator (on a line as slow as the real one) is killed while the
        // internal presets come in. The run ends with its message, the
        // engine is idle again, and with a unit back on the line the next
        // search and run work - in the same editor.
        const auto findUnit = [&] {
            session.discovery().ChoosePort(1);
            RunUntil([&] { return !session.discovery().timeoutTimer().isActive(); }, 1000);
            RunUntil([&] { return engine.deviceChosen() && !session.discovery().timeoutTimer().isActive(); }, 5000);
            return engine.deviceChosen();
        };
        const auto linkReady = [&] { return RunUntil([&] { return QFile::exists(linkPath); }, 5000); };
        stopEmulator();
        if (!startEmulator({"--line-rate", "38400"}) || !linkReady() || !findUnit()) failWith("no unit before the unplug");
        if (rc == 0 && startRun([&] { return engine.StartRun(SyncEngine::ButtonRun(kDataSetAll, false)); }, "pull before the unplug")) {
            RunUntil([&] { return engine.uploadPhase() == kDataSetInternal && engine.receiveRecord().blockNumber >= 2; }, 30000);
            if (engine.uploadPhase() != kDataSetInternal) failWith("the internal presets never came");
            emu.kill();
            emu.waitForFinished(3000);
            if (!RunUntil([&] { return view.ended; }, 30000)) failWith("the run hangs after the unplug");
            else if (view.last.ok()) failWith("the run reported success after the unplug");
            else unplugMessage = view.last.message;
            if (engine.active() || engine.busy()) failWith("the engine is still busy after the unplug");
        }
        if (rc == 0 && (!startEmulator({}) || !linkReady() || !findUnit())) failWith("no unit after the unplug");
        if (rc == 0 && startRun([&] { return engine.StartRun(SyncEngine::ButtonRun(kDataSetCurrent, false)); }, "pull after the unplug"))
            if (waitRun("pull after the unplug")) std::printf("unplug: the run ended with \"%s\"; the next run worked\n", unplugMessage.c_str());
    }
    engine.DialogClosed(false);
    stopEmulator();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    std::printf("soak: %.0f s, %ld edits, %ld unit changes, %ld transfers, %ld failed runs, %ld status replies, "
                "%ld settings compared, %ld differ: %s\n",
                seconds, fig.edits, fig.unitChanges, fig.transfers, fig.failedRuns, fig.statusReplies, compared,
                differing, rc == 0 ? "PASS" : "FAIL");
    return rc;
}
