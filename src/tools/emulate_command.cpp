// qsr-tool emulate: a virtual QSR4800 on a pseudo-terminal. The editor (or
// `qsr-tool search`) opens the terminal's slave side like any serial port; the
// virtual units answer through the master side.

#include <QCommandLineParser>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "files/chunks.h"
#include "files/ini.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "link/wire_trace.h"
#include "tools/emu/half_duplex_line.h"
#include "tools/emu/virtual_device.h"
#include "tools/net_listener.h"

namespace qsr::tool {

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// SIGUSR1: the front panel is left alone from now on (a soak run stops the
// turning knobs before it compares the editor with the unit).
volatile sig_atomic_t g_stillPanel = 0;

void onStillPanel(int) { g_stillPanel = 1; }

// Output that cannot be written (nobody reads the terminal) is dropped beyond
// this much, so the emulator never grows without bound.
constexpr size_t kMaxPendingOutput = 64 * 1024;

int fail(const char* fmt, const std::string& what) {
    std::fprintf(stderr, "qsr-tool emulate: ");
    std::fprintf(stderr, fmt, what.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

// Reads a whole decimal number in [lo, hi]; false when the text is not one.
bool readInt(const QString& text, int lo, int hi, int& out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Owns the pseudo-terminal: master for our side, plus a slave descriptor of
// our own so that the master never sees a hang-up when a client closes the
// port, and the optional symbolic link.
class Terminal {
public:
    ~Terminal() { close(); }

    bool open(std::string& error) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0) return sysError(error, "posix_openpt");
        if (::grantpt(master_) != 0) return sysError(error, "grantpt");
        if (::unlockpt(master_) != 0) return sysError(error, "unlockpt");
        const char* name = ::ptsname(master_);
        if (!name) return sysError(error, "ptsname");
        slavePath_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) return sysError(error, ("open " + slavePath_).c_str());
        // Raw line: no echo (an echo would look like a looping line to the
        // editor), no character translation, 8 data bits.
        termios tio{};
        if (::tcgetattr(slave_, &tio) != 0) return sysError(error, "tcgetattr");
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B38400);
        ::cfsetospeed(&tio, B38400);
        if (::tcsetattr(slave_, TCSANOW, &tio) != 0) return sysError(error, "tcsetattr");
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return sysError(error, "fcntl");
        // Packet mode: every read starts with a status byte, which tells when
        // a client flushes its input (as a serial port does when it opens).
        int on = 1;
        if (::ioctl(master_, TIOCPKT, &on) != 0) return sysError(error, "TIOCPKT");
        return true;
    }

    // Points linkPath at the slave. An existing symbolic link is replaced;
    // anything else at that path is left alone and refused.
    bool makeLink(const std::string& linkPath, std::string& error) {
        struct stat st{};
        if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        const std::string tmp = linkPath + ".tmp" + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        if (::symlink(slavePath_.c_str(), tmp.c_str()) != 0) return sysError(error, ("symlink " + linkPath).c_str());
        if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return sysError(error, ("symlink " + linkPath).c_str());
        }
        link_ = linkPath;
        return true;
    }

    // Removes the link, but only while it still points at our terminal.
    void removeLink() {
        if (link_.empty()) return;
        char buf[4096];
        const ssize_t n = ::readlink(link_.c_str(), buf, sizeof buf - 1);
        if (n >= 0) {
            buf[n] = 0;
            if (slavePath_ == buf) ::unlink(link_.c_str());
        }
        link_.clear();
    }

    void close() {
        removeLink();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
    }

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    static bool sysError(std::string& error, const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string link_;
};

// Paces what the units send to the speed of a real line: a byte (start bit,
// 8 data bits, stop bit) takes 10 / baud seconds, and no byte is handed to
// the terminal before a real line would have delivered it completely. Bytes
// go out in small groups (as a receiver's FIFO hands them on) so the loop
// does not wake for every byte.
class LinePacer {
public:
    static constexpr size_t kGroup = 16;

    // baud 0: no pacing. group: bytes written at a time (at least 1).
    explicit LinePacer(int baud, size_t group = kGroup)
        : byteUs_(baud > 0 ? 10.0e6 / baud : 0.0), group_(std::max<size_t>(group, 1)) {}
    bool paced() const { return byteUs_ > 0; }

    // How many of `pending` bytes may be written at nowUs.
    size_t allowed(size_t pending, double nowUs) {
        if (!paced()) return pending;
        if (pending == 0) return 0;
        if (clockUs_ < nowUs - byteUs_ && !busy_) clockUs_ = nowUs;  // an idle line starts now
        busy_ = true;
        const double n = std::floor((nowUs - clockUs_) / byteUs_);
        // A whole group at a time (or what is left).
        if (n < static_cast<double>(std::min(pending, group_))) return 0;
        return std::min(pending, static_cast<size_t>(n));
    }
    // n bytes were written; the line is idle again once nothing is pending.
    void wrote(size_t n, size_t stillPending) {
        clockUs_ += static_cast<double>(n) * byteUs_;
        if (stillPending == 0) busy_ = false;
    }
    // Microseconds from nowUs until the next group of pending bytes is due
    // (-1: nothing to wait for).
    double waitUs(size_t pending, double nowUs) const {
        if (!paced() || pending == 0) return -1;
        const double due = clockUs_ + static_cast<double>(std::min(pending, group_)) * byteUs_;
        return std::max(0.0, due - nowUs);
    }
    // Until when the units' bytes occupy the line: the last one written, or,
    // with bytes pending, the last one pending.
    double busyUntilUs(size_t pending, double nowUs) const {
        if (!paced()) return 0;
        if (pending == 0) return clockUs_;
        return std::max(clockUs_, busy_ ? clockUs_ : nowUs) + static_cast<double>(pending) * byteUs_;
    }

private:
    double byteUs_;
    size_t group_;
    double clockUs_ = 0;
    bool busy_ = false;
};

// Reads a whole file; false with the reason.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) error = "read error";
    return !bad;
}

std::string hexLine(const char* dir, const uint8_t* p, size_t n) {
    std::string s = dir;
    char b[4];
    for (size_t i = 0; i < n && i < 64; ++i) {
        std::snprintf(b, sizeof b, " %02X", p[i]);
        s += b;
    }
    if (n > 64) s += " ...";
    return s;
}

// One line of the front panel (--panel) acted on; a message on stderr for a
// line that is not understood.
void panelLine(emu::VirtualBus& bus, std::string line, std::vector<uint8_t>& out) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return;  // an empty line
    line = line.substr(at);
    auto bad = [&](const char* why) { std::fprintf(stderr, "emulate: panel: '%s': %s\n", line.c_str(), why); };
    int wire = -1;
    std::string rest = line;
    if (rest[0] == '@') {
        char* end = nullptr;
        const long n = std::strtol(rest.c_str() + 1, &end, 10);
        if (end == rest.c_str() + 1 || n < 0 || n > 15) return bad("@N wants a wire number 0..15");
        wire = static_cast<int>(n);
        rest = end;
        at = rest.find_first_not_of(" \t");
        rest = at == std::string::npos ? std::string() : rest.substr(at);
    }
    std::vector<emu::VirtualDevice*> units;
    for (size_t i = 0; i < bus.size(); ++i)
        if (wire < 0 || bus.unit(i).deviceNr() == wire) units.push_back(&bus.unit(i));
    if (units.empty()) return bad("no unit with that wire number");
    if (rest.rfind("lock", 0) == 0) {
        std::string what = rest.substr(4);
        const size_t from = what.find_first_not_of(" \t");
        what = from == std::string::npos ? std::string() : what.substr(from);
        emu::LockMode mode;
        if (what == "page") mode = emu::LockMode::Page;
        else if (what == "global") mode = emu::LockMode::Global;
        else if (what == "off" || what == "none") mode = emu::LockMode::None;
        else return bad("lock page, lock global or lock off");
        for (auto* u : units) u->setLock(mode);
        std::fprintf(stderr, "emulate: panel: lock %s\n", what.c_str());
        return;
    }
    int modix = 0, mcix = 0, value = 0, used = 0;
    if (std::sscanf(rest.c_str(), "%d:%d=%d%n", &modix, &mcix, &value, &used) != 3 ||
        static_cast<size_t>(used) != rest.size())
        return bad("not MODIX:MCIX=VALUE, lock page|global|off");
    // Only the unit named (or the first) turns a knob: a panel is one unit's.
    emu::VirtualDevice& u = *units.front();
    if (!u.turnKnob(modix, mcix, value, out))
        return bad(u.lock() == emu::LockMode::Global ? "the front panel is locked" : "no such control");
    std::fprintf(stderr, "emulate: panel: device %d: %d:%d = %d\n", u.deviceNr() + 1, modix, mcix,
                 u.model().value(modix, mcix));
}

int runEmulate(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(
        "A virtual QSR4800 on a pseudo-terminal. Prints the terminal's path on the first line of\n"
        "standard output and runs until interrupted (Ctrl+C, SIGTERM); SIGUSR1 stops the turning knobs of --wiggle.\n"
        "Device numbers (--device, --devices) are wire numbers 0..15; the editor shows them as 1..16.\n"
        "The virtual unit answers searches, status requests and parameter edits, obeys renumbering,\n"
        "renaming and link mode, and reports front-panel changes (--wiggle) while linked.");
    p.addHelpOption();
    const QCommandLineOption linkOpt("link", "Keep a symbolic link at <path> to the terminal until exit.", "path");
    const QCommandLineOption deviceOpt("device", "Wire number 0..15 of the unit (default 0).", "n");
    const QCommandLineOption idOpt("id", "Version as major*100+minor, 0..12699 (default 105 = V 1.05).", "n");
    const QCommandLineOption nameOpt("name", "Name of the unit(s), up to 16 characters (default \"QSR4800 #<n>\" with n = 1..16).", "text");
    const QCommandLineOption noNameOpt("no-name", "The unit reports no name (version major 127).");
    const QCommandLineOption devicesOpt("devices", "Several units on the bus: comma-separated wire numbers 0..15 (e.g. 0,3).", "list");
    const QCommandLineOption lockOpt("lock", "Report a lock: page or global.", "page|global");
    const QCommandLineOption wiggleOpt("wiggle", "Turn a front-panel knob every <seconds> and report it while linked.", "seconds");
    const QCommandLineOption seedOpt("seed", "Seed of the knob choices (default 1).", "n");
    const QCommandLineOption badSumOpt("bad-checksum", "Send one block of every data set with a wrong checksum (the first time; asked again, it comes right).");
    const QCommandLineOption silentOpt("silent", "Obey everything but never answer.");
    const QCommandLineOption errorOpt("error", "Refuse parameter edits and report error reason <n> (1..127).", "n");
    const QCommandLineOption noCardOpt("no-card", "No memory card: card preset requests stay unanswered.");
    const QCommandLineOption verboseOpt("verbose", "Write every message in and out to standard error.");
    const QCommandLineOption stampOpt("stamp",
                                      "With --verbose: begin each line of received bytes with the CLOCK_MONOTONIC "
                                      "time in seconds at which the unit had taken them in.");
    const QCommandLineOption lineRateOpt("line-rate",
                                         "Send no faster than a real line of <baud> (8N1, 10 bits a byte), e.g. 38400.",
                                         "baud");
    const QCommandLineOption cardOpt("card", "Start with the card presets of this preset file (*.qsr).", "file");
    const QCommandLineOption internalOpt("internal", "Start with the internal presets of this preset file (*.qsr).",
                                         "file");
    const QCommandLineOption setOpt("set", "Start with the current settings of this set file (*.xpc).", "file");
    const QCommandLineOption saveDirOpt(
        "save-dir",
        "Write every data set and firmware image received to <dir>: card.qsr, internal.qsr, current.xpc, "
        "firmware.bin (with several units prefixed by dev<n>-, n = 1..16).",
        "dir");
    const QCommandLineOption stallOpt("stall-after", "Stop answering anything after <n> data blocks sent or taken.",
                                      "n");
    p.addOptions({linkOpt, deviceOpt, idOpt, nameOpt, noNameOpt, devicesOpt, lockOpt, wiggleOpt, seedOpt,
                  badSumOpt, silentOpt, errorOpt, noCardOpt, verboseOpt, stampOpt, lineRateOpt, cardOpt, internalOpt, setOpt,
                  saveDirOpt, stallOpt});
    const QCommandLineOption badSumAlwaysOpt("bad-checksum-always", "Send every data block with a wrong checksum, however often it is asked for.");
    const QCommandLineOption garbageOpt("garbage", "Put another maker's message and a torn message on the line before every message.");
    const QCommandLineOption damagedCardOpt("damaged-card", "Send the card presets with a damaged chunk tag.");
    const QCommandLineOption wrongBlockOpt("wrong-block", "Send data blocks of another kind, or with another block count from block 1 on, or ask for blocks of another kind (request).",
                                           "kind|count|request");
    const QCommandLineOption listenOpt(
        "listen",
        "Serve the unit on a TCP port as well, as raw bytes (socket://HOST:PORT for the tools and the editor); "
        "one client at a time, a new one takes over. Port 0 picks a free one.",
        "host:port");
    const QCommandLineOption faultUnitsOpt(
        "fault-units",
        "The lock and the fault switches apply only to these units (comma-separated wire numbers 0..15); the "
        "others work normally.",
        "list");
    const QCommandLineOption namesOpt("names",
                                      "Names of the units of --devices in their order, separated by commas.", "list");
    const QCommandLineOption panelOpt(
        "panel",
        "Front panel on standard input: a line MODIX:MCIX=VALUE turns that control to VALUE (stereo partners "
        "follow; reported while linked), \"@N \" before it picks the unit of wire number N; \"lock "
        "page|global|off\" changes the lock.");
    const QCommandLineOption halfDuplexOpt(
        "half-duplex",
        "With --line-rate: a half-duplex line. What the editor sends crosses the line at its speed too, and the "
        "unit acts on a message only once its last byte has crossed (never while it sends itself); its answer "
        "starts after that.");
    const QCommandLineOption lineGroupOpt(
        "line-group",
        "With --line-rate: hand the unit's bytes to the terminal <n> at a time, each group once a real line has "
        "carried it (1..4096, default 16; 1: byte by byte, as a receiver without a FIFO).",
        "n");
    const QCommandLineOption traceOpt(
        "trace",
        "Write one line per message to <file>: rx (read from the terminal), in (taken by the unit) and out "
        "(written), with the command, the length and the CLOCK_MONOTONIC microseconds of its first and last byte.",
        "file");
    p.addOptions({badSumAlwaysOpt, garbageOpt, wrongBlockOpt, damagedCardOpt, listenOpt, faultUnitsOpt, namesOpt,
                  panelOpt, halfDuplexOpt, lineGroupOpt, traceOpt});
    if (!p.parse(args)) return fail("%s", p.errorText().toStdString());
    if (p.isSet("help")) {
        // The parser names the whole program; name the command instead.
        QString help = p.helpText();
        const qsizetype eol = help.indexOf('\n');
        if (help.startsWith("Usage:") && eol > 0) help.replace(0, eol, "Usage: " + args.value(0) + " [options]");
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!p.positionalArguments().isEmpty())
        return fail("unexpected argument '%s'", p.positionalArguments().first().toStdString());

    emu::BusSetup setup;
    std::vector<int> numbers;
    if (p.isSet(devicesOpt)) {
        for (const QString& part : p.value(devicesOpt).split(',', Qt::KeepEmptyParts)) {
            int n = 0;
            if (!readInt(part, 0, 15, n)) return fail("--devices: '%s' is not a device number 0..15", part.toStdString());
            if (std::find(numbers.begin(), numbers.end(), n) != numbers.end())
                return fail("--devices: device number %s given twice", std::to_string(n));
            numbers.push_back(n);
        }
    } else {
        int n = 0;
        if (p.isSet(deviceOpt) && !readInt(p.value(deviceOpt), 0, 15, n))
            return fail("--device: '%s' is not a device number 0..15", p.value(deviceOpt).toStdString());
        numbers.push_back(n);
    }
    int id = 105;
    if (p.isSet(idOpt) && !readInt(p.value(idOpt), 0, 12699, id))
        return fail("--id: '%s' is not a version number 0..12699", p.value(idOpt).toStdString());
    std::string name;
    if (p.isSet(nameOpt)) {
        const QByteArray latin = p.value(nameOpt).toLatin1();
        for (char c : latin) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7E) return fail("--name: '%s' holds a character outside printable ASCII", p.value(nameOpt).toStdString());
        }
        name = latin.left(16).toStdString();
    }
    std::vector<std::string> names;
    if (p.isSet(namesOpt)) {
        for (const QString& part : p.value(namesOpt).split(',', Qt::KeepEmptyParts)) {
            const QByteArray latin = part.toLatin1();
            for (char c : latin) {
                const auto u = static_cast<unsigned char>(c);
                if (u < 0x20 || u > 0x7E) return fail("--names: '%s' holds a character outside printable ASCII", part.toStdString());
            }
            names.push_back(latin.left(16).toStdString());
        }
        if (names.size() != numbers.size()) return fail("--names: %s, one name for each unit is needed", std::to_string(names.size()) + " name(s)");
    }
    std::vector<int> faultUnits;
    if (p.isSet(faultUnitsOpt)) {
        for (const QString& part : p.value(faultUnitsOpt).split(',', Qt::KeepEmptyParts)) {
            int n = 0;
            if (!readInt(part, 0, 15, n)) return fail("--fault-units: '%s' is not a device number 0..15", part.toStdString());
            faultUnits.push_back(n);
        }
    }
    for (int n : numbers) {
        emu::UnitSetup u;
        u.deviceNr = n;
        u.id = id;
        u.reportsName = !p.isSet(noNameOpt);
        u.name = p.isSet(nameOpt) ? name : "QSR4800 #" + std::to_string(n + 1);
        if (!names.empty()) u.name = names[setup.units.size()];
        setup.units.push_back(u);
    }
    if (p.isSet(lockOpt)) {
        const QString v = p.value(lockOpt).trimmed().toLower();
        if (v == "page") setup.lock = emu::LockMode::Page;
        else if (v == "global") setup.lock = emu::LockMode::Global;
        else return fail("--lock: '%s' is neither page nor global", p.value(lockOpt).toStdString());
    }
    if (p.isSet(wiggleOpt)) {
        bool ok = false;
        const double s = p.value(wiggleOpt).trimmed().replace(',', '.').toDouble(&ok);
        if (!ok || !std::isfinite(s) || s < 0.05 || s > 86400)
            return fail("--wiggle: '%s' is not a number of seconds from 0.05 to 86400", p.value(wiggleOpt).toStdString());
        setup.wiggleMs = static_cast<int64_t>(std::llround(s * 1000.0));
    }
    if (p.isSet(seedOpt)) {
        bool ok = false;
        const uint v = p.value(seedOpt).trimmed().toUInt(&ok);
        if (!ok) return fail("--seed: '%s' is not a whole number", p.value(seedOpt).toStdString());
        setup.seed = v;
    }
    if (p.isSet(errorOpt) && !readInt(p.value(errorOpt), 1, 127, setup.faults.errorReason))
        return fail("--error: '%s' is not an error reason 1..127", p.value(errorOpt).toStdString());
    setup.faults.badChecksum = p.isSet(badSumOpt);
    setup.faults.badChecksumAlways = p.isSet(badSumAlwaysOpt);
    setup.faults.garbageBetween = p.isSet(garbageOpt);
    if (p.isSet(wrongBlockOpt)) {
        const QString v = p.value(wrongBlockOpt).trimmed().toLower();
        if (v == "kind") setup.faults.wrongBlock = emu::Faults::BlockFault::Kind;
        else if (v == "count") setup.faults.wrongBlock = emu::Faults::BlockFault::Count;
        else if (v == "request") setup.faults.wrongBlock = emu::Faults::BlockFault::RequestKind;
        else return fail("--wrong-block: '%s' is neither kind, count nor request", p.value(wrongBlockOpt).toStdString());
    }
    setup.faults.damagedCard = p.isSet(damagedCardOpt);
    setup.faults.silent = p.isSet(silentOpt);
    setup.faults.noCard = p.isSet(noCardOpt);
    const bool verbose = p.isSet(verboseOpt);
    const bool stamp = p.isSet(stampOpt);
    if (p.isSet(stallOpt) && !readInt(p.value(stallOpt), 0, 1000000, setup.faults.stallAfterBlocks))
        return fail("--stall-after: '%s' is not a number of blocks 0..1000000", p.value(stallOpt).toStdString());
    struct StartFile {
        const QCommandLineOption& opt;
        std::vector<uint8_t>& bytes;
        int kind;
    };
    for (const StartFile& f : {StartFile{cardOpt, setup.cardPresets, kKindPresetBank},
                               StartFile{internalOpt, setup.internalPresets, kKindPresetBank},
                               StartFile{setOpt, setup.currentSettings, kKindSet}}) {
        if (!p.isSet(f.opt)) continue;
        const std::string path = p.value(f.opt).toLocal8Bit().toStdString();
        const std::string what = "--" + f.opt.names().first().toStdString() + ": " + path + ": ";
        std::string error;
        if (!readWholeFile(path, f.bytes, error)) return fail("%s", what + error);
        // The file must read as the data set the option names.
        Model scratch;
        Banks banks(scratch);
        const int err = ParseChunkBytes(f.bytes, f.kind, kTargetNoSync, banks);
        if (err != kErrNone)
            return fail("%s", what + FileErrorText(0, err, 0) +
                                  (f.kind == kKindSet ? " (not a set file)" : " (not a preset file)"));
    }
    std::string saveDir;
    if (p.isSet(saveDirOpt)) {
        saveDir = p.value(saveDirOpt).toLocal8Bit().toStdString();
        struct stat st{};
        if (::stat(saveDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail("--save-dir: %s is not a folder", saveDir);
    }
    int lineRate = 0;
    if (p.isSet(lineRateOpt) && !readInt(p.value(lineRateOpt), 50, 4000000, lineRate))
        return fail("--line-rate: '%s' is not a speed of 50..4000000 baud", p.value(lineRateOpt).toStdString());
    int lineGroup = static_cast<int>(LinePacer::kGroup);
    if (p.isSet(lineGroupOpt) && !readInt(p.value(lineGroupOpt), 1, 4096, lineGroup))
        return fail("--line-group: '%s' is not a number of bytes 1..4096", p.value(lineGroupOpt).toStdString());
    const bool halfDuplex = p.isSet(halfDuplexOpt);
    if (halfDuplex && lineRate == 0) return fail("%s", "--half-duplex needs --line-rate BAUD");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    if (p.isSet(traceOpt)) {
        const std::string path = p.value(traceOpt).toLocal8Bit().toStdString();
        traceFile.reset(std::fopen(path.c_str(), "w"));
        if (!traceFile) return fail("--trace: %s", path + ": " + std::strerror(errno));
        // One line as each message passes: the trace can be followed live, and
        // a unit killed mid-run keeps every line up to its end.
        std::setvbuf(traceFile.get(), nullptr, _IOLBF, 0);
    }

    Terminal term;
    std::string error;
    if (!term.open(error)) return fail("cannot create a pseudo-terminal: %s", error);
    NetListener listener;
    if (p.isSet(listenOpt) && !listener.listen(p.value(listenOpt).toStdString(), error))
        return fail("--listen: %s", error);
    // Signals first, so that a stop request never leaves the link behind.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: poll() returns at once
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    struct sigaction still{};
    still.sa_handler = onStillPanel;
    sigemptyset(&still.sa_mask);
    ::sigaction(SIGUSR1, &still, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    emu::VirtualBus bus(setup);
    bus.setLog([](const std::string& line) { std::fprintf(stderr, "emulate: %s\n", line.c_str()); });
    if (!bus.setupError().empty()) return fail("%s", bus.setupError());
    if (!faultUnits.empty()) {
        for (size_t i = 0; i < bus.size(); ++i) {
            auto& u = bus.unit(i);
            if (std::find(faultUnits.begin(), faultUnits.end(), u.deviceNr()) != faultUnits.end()) continue;
            u.faults() = emu::Faults{};
            u.setLock(emu::LockMode::None);
        }
    }
    if (!saveDir.empty()) {
        const bool several = bus.size() > 1;
        bus.setOnDataSetReceived([saveDir, several](int deviceNr, int kind, bool card,
                                                    const std::vector<uint8_t>& image, bool accepted) {
            const char* name = kind == 2 ? "firmware.bin" : kind == 1 ? "current.xpc" : card ? "card.qsr" : "internal.qsr";
            const std::string path =
                saveDir + "/" + (several ? "dev" + std::to_string(deviceNr + 1) + "-" : std::string()) + name;
            if (WriteFileSafely(path, image.data(), image.size()) == WriteResult::Ok)
                std::fprintf(stderr, "emulate: saved %s (%zu bytes%s)\n", path.c_str(), image.size(),
                             accepted ? "" : ", refused by the unit");
            else
                std::fprintf(stderr, "emulate: cannot write %s\n", path.c_str());
        });
    }

    std::printf("%s\n", term.slavePath().c_str());
    std::fflush(stdout);
    // The link is made last: once it exists, the path has been printed and the
    // units are ready, so scripts may wait for the link alone.
    if (p.isSet(linkOpt) && !term.makeLink(p.value(linkOpt).toStdString(), error)) return fail("%s", error);
    for (size_t i = 0; i < bus.size(); ++i) {
        auto& u = bus.unit(i);
        std::fprintf(stderr, "emulate: device %d (wire %d) \"%s\"%s\n", u.deviceNr() + 1, u.deviceNr(),
                     setup.units[i].reportsName ? u.name().c_str() : "",
                     setup.units[i].reportsName ? "" : " reports no name");
    }
    if (p.isSet(linkOpt)) std::fprintf(stderr, "emulate: %s -> %s\n", p.value(linkOpt).toLocal8Bit().constData(), term.slavePath().c_str());

    if (lineRate > 0)
        std::fprintf(stderr, "emulate: sending at most as fast as a %d baud line%s\n", lineRate,
                     halfDuplex ? "; half-duplex: a message is taken once it has crossed the line" : "");
    if (p.isSet(listenOpt)) std::fprintf(stderr, "emulate: listening on %s\n", listener.address().c_str());

    const auto start = std::chrono::steady_clock::now();
    auto nowUs = [&] {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    auto now = [&] { return static_cast<int64_t>(nowUs() / 1000.0); };
    // Received bytes; with --stamp logged once the unit has taken them in,
    // with the time, so that a benchmark on the same machine sees when an
    // edit arrived.
    auto logInput = [stamp](const uint8_t* data, size_t count) {
        if (stamp) {
            timespec t{};
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            std::fprintf(stderr, "emulate: [%lld.%06ld] %s\n", static_cast<long long>(t.tv_sec), t.tv_nsec / 1000,
                         hexLine("in ", data, count).c_str());
        } else {
            std::fprintf(stderr, "emulate: %s\n", hexLine("in ", data, count).c_str());
        }
    };
    LinePacer pacer(lineRate, static_cast<size_t>(lineGroup));
    std::vector<uint8_t> pending;
    // --half-duplex: what arrives crosses the line first (HalfDuplexLine).
    emu::HalfDuplexLine line(std::max(lineRate, 1));
    // --trace: the messages read, taken and written, on the system's
    // monotonic clock so that the editor's own trace lines up with them.
    auto sinkTo = [&traceFile](const std::string& text) { std::fprintf(traceFile.get(), "%s\n", text.c_str()); };
    WireTrace traceRx("rx", traceFile ? WireTrace::Sink(sinkTo) : nullptr);
    WireTrace traceIn("in", traceFile ? WireTrace::Sink(sinkTo) : nullptr);
    WireTrace traceOut("out", traceFile ? WireTrace::Sink(sinkTo) : nullptr);
    auto monoUs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    };
    // Bytes the unit takes in (at once, or once they crossed a half-duplex line).
    auto take = [&](const uint8_t* data, size_t count) {
        if (verbose && !stamp) logInput(data, count);
        traceIn.bytes(monoUs(), {data, count});
        bus.receive(data, count, now());
        if (verbose && stamp) logInput(data, count);
    };
    // Bytes read from the terminal or the network client.
    auto arrived = [&](const uint8_t* data, size_t count) {
        traceRx.bytes(monoUs(), {data, count});
        if (!halfDuplex) return take(data, count);
        line.arrive(data, count, nowUs(), pacer.busyUntilUs(pending.size(), nowUs()));
    };
    // --panel: lines on standard input turn knobs; at its end the panel is
    // simply no longer read.
    int panelFd = p.isSet(panelOpt) ? STDIN_FILENO : -1;
    std::string panelText;
    std::vector<uint8_t> panelOut;
    uint8_t buf[4096];
    bool panelStill = false;
    while (!g_stop) {
        if (g_stillPanel && !panelStill) {
            panelStill = true;
            for (size_t i = 0; i < bus.size(); ++i) bus.unit(i).setWiggle(0, now());
            std::fprintf(stderr, "emulate: front panel left alone (SIGUSR1)\n");
        }
        // Wake for input, for room to write, for the next paced bytes, or for
        // the next timed event (a knob); never sleep longer than 100 ms.
        double timeoutUs = 100000;
        const int64_t next = bus.nextEventMs();
        if (next >= 0) timeoutUs = std::clamp<double>(static_cast<double>(next - now()) * 1000.0, 0, 100000);
        double paceUs = pacer.waitUs(pending.size(), nowUs());
        // On a half-duplex line the answer waits until the request is off it.
        if (halfDuplex && !pending.empty()) paceUs = std::max(paceUs, line.busyUntilUs() - nowUs());
        const bool due = !pending.empty() && paceUs <= 0;
        if (paceUs > 0) timeoutUs = std::min(timeoutUs, paceUs);
        if (const double inUs = line.nextDueUs(); halfDuplex && inUs >= 0)
            timeoutUs = std::min(timeoutUs, std::max(0.0, inUs - nowUs()));
        std::vector<pollfd> fds{{term.master(), static_cast<short>(POLLIN | POLLPRI | (due ? POLLOUT : 0)), 0}};
        listener.addPollFds(fds);
        const size_t panelIndex = fds.size();
        if (panelFd >= 0) fds.push_back({panelFd, POLLIN, 0});
        const auto us = static_cast<long>(timeoutUs);
        const timespec ts{us / 1000000, (us % 1000000) * 1000};
        const int r = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "qsr-tool emulate: poll: %s\n", std::strerror(errno));
            break;
        }
        const pollfd pfd = fds[0];
        if (panelFd >= 0 && (fds[panelIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            char text[1024];
            const ssize_t n = ::read(panelFd, text, sizeof text);
            if (n > 0) {
                panelText.append(text, static_cast<size_t>(n));
                size_t eol;
                while ((eol = panelText.find('\n')) != std::string::npos) {
                    panelLine(bus, panelText.substr(0, eol), panelOut);
                    panelText.erase(0, eol + 1);
                }
                if (panelText.size() > 4096) panelText.clear();  // no line ends: not a panel
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                panelFd = -1;  // end of the panel's input
            }
        }
        // What the panel reported goes out with the units' answers.
        if (!panelOut.empty()) {
            bus.queueOutput(panelOut);
            panelOut.clear();
        }
        std::vector<uint8_t> netIn;
        if (const std::string note = listener.service(fds, netIn); !note.empty())
            std::fprintf(stderr, "emulate: %s\n", note.c_str());
        if (!netIn.empty()) arrived(netIn.data(), netIn.size());
        // A flush by a new client arrives as a control packet (POLLPRI).
        if (pfd.revents & (POLLIN | POLLPRI)) {
            const ssize_t n = ::read(term.master(), buf, sizeof buf);
            if (n > 1 && buf[0] == TIOCPKT_DATA) {
                arrived(buf + 1, static_cast<size_t>(n - 1));
            } else if (n == 1 && (buf[0] & TIOCPKT_FLUSHREAD)) {
                // A client opened the port and dropped what was waiting for
                // it. Nobody read the line before: like a real line, it
                // keeps nothing from then, so a new client hears only fresh
                // answers.
                if (!pending.empty() && verbose)
                    std::fprintf(stderr, "emulate: port opened; %zu unread bytes dropped\n", pending.size());
                pending.clear();
                pacer.wrote(0, 0);
            }
        } else if (pfd.revents & (POLLHUP | POLLERR)) {
            // Should not happen while our own slave descriptor is open; do not spin.
            ::usleep(50 * 1000);
        }
        if (halfDuplex) {
            const std::vector<uint8_t> crossed = line.take(nowUs());
            if (!crossed.empty()) take(crossed.data(), crossed.size());
        }
        bus.advance(now());
        if (!bus.output().empty()) {
            if (verbose) std::fprintf(stderr, "emulate: %s\n", hexLine("out", bus.output().data(), bus.output().size()).c_str());
            const auto out = bus.takeOutput();
            // While a network client is there, the unit answers it.
            if (listener.hasClient()) {
                listener.send(out);
                traceOut.bytes(monoUs(), out);
            } else pending.insert(pending.end(), out.begin(), out.end());
        }
        if (pending.size() > kMaxPendingOutput) {
            std::fprintf(stderr, "emulate: nobody reads the terminal; %zu bytes dropped\n", pending.size());
            pending.clear();
        }
        while (!pending.empty()) {
            if (halfDuplex && line.busyUntilUs() > nowUs()) break;  // the request is still on the line
            const size_t n = pacer.allowed(pending.size(), nowUs());
            if (n == 0) break;  // the line is still busy with earlier bytes
            // A client that opened the line since the last read has flushed
            // it: what is pending was meant for the one before, and is
            // dropped when the notice is read on the next round.
            pollfd notice{term.master(), POLLPRI, 0};
            if (::poll(&notice, 1, 0) > 0 && (notice.revents & POLLPRI)) break;
            const ssize_t w = ::write(term.master(), pending.data(), n);
            if (w > 0) {
                traceOut.bytes(monoUs(), {pending.data(), static_cast<size_t>(w)});
                pending.erase(pending.begin(), pending.begin() + w);
                pacer.wrote(static_cast<size_t>(w), pending.size());
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            break;  // EAGAIN: the terminal's queue is full; wait for POLLOUT
        }
    }
    term.close();
    std::fprintf(stderr, "emulate: stopped\n");
    return 0;
}

const CommandRegistration reg(
    "emulate",
    "emulate [--link PATH] [--device N | --devices LIST] [--id N] [--name TEXT] [--no-name] [--lock page|global] "
    "[--wiggle SECONDS] [--panel] [--line-rate BAUD [--half-duplex]] [--trace FILE] [--listen HOST:PORT] [--card F] [--internal F] [--set F] [--save-dir DIR] [fault switches]  virtual QSR4800 on a pseudo-terminal",
    &runEmulate);

}  // namespace

}  // namespace qsr::tool
