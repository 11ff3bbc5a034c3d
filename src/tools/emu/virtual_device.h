#pragma once
// The virtual QSR4800: one VirtualDevice per emulated unit, each with its own
// complete parameter image, and a VirtualBus that carries the bytes of a serial
// line to and from every unit on it. Plain C++ without any I/O of its own: the
// `qsr-tool emulate` command feeds it the bytes read from a pseudo-terminal and
// writes back what it produces, the tests feed it bytes in memory and drive
// its clock by hand.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/parser.h"

namespace qsr {
class Model;
class Transport;
struct ModuleControl;
}

namespace qsr::emu {

// Lock state shown in every status reply (bit 0 page lock, bit 1 global lock).
enum class LockMode : uint8_t { None = 0, Page = 1, Global = 2 };

// Faults that can be switched on to try the editor's error paths.
struct Faults {
    // One block of every data set the unit sends (block 0, the first time it
    // goes out) carries a wrong checksum; asked for again it comes right.
    bool badChecksum = false;
    bool silent = false;       // obeys everything but never sends a byte
    int errorReason = 0;       // non-zero: parameter edits are refused and reported with this reason
    bool noCard = false;       // holds no card presets: card requests stay unanswered
    // >= 0: after this many data blocks sent or taken the unit stops
    // answering anything (a unit that hangs in the middle of a transfer).
    int stallAfterBlocks = -1;
    // Every data block it sends carries a wrong checksum, however often it
    // is asked for.
    bool badChecksumAlways = false;
    // Line noise before every message it sends: another maker's message and
    // a message torn off after its header.
    bool garbageBetween = false;
    // Data blocks it sends are wrong: BlockFault::Kind gives them another
    // data-set kind, BlockFault::Count another block count (from block 1 on);
    // BlockFault::RequestKind: its requests for the editor's blocks name
    // another data-set kind.
    enum class BlockFault { None, Kind, Count, RequestKind };
    BlockFault wrongBlock = BlockFault::None;
    // The card presets it sends have a damaged chunk tag (the blocks
    // themselves are sound): the editor cannot read that data set.
    bool damagedCard = false;
};

// One emulated unit.
struct UnitSetup {
    int deviceNr = 0;          // wire number 0..15
    int id = 105;              // version major * 100 + minor ("V 1.05")
    std::string name;          // up to 16 characters
    bool reportsName = true;   // false: identity with major 127 and no name bytes
};

// Everything a bus is built from.
struct BusSetup {
    std::vector<UnitSetup> units;
    LockMode lock = LockMode::None;
    Faults faults;
    int64_t wiggleMs = 0;      // > 0: a front-panel knob moves every wiggleMs
    uint32_t seed = 1;         // seed of the knob choices
    // Data sets every unit starts with (chunk bytes as in *.qsr / *.xpc
    // files); empty: the power-on defaults (factory Internal bank, empty card).
    std::vector<uint8_t> cardPresets, internalPresets, currentSettings;
};

// A data set or firmware image a unit received whole: device number, wire
// kind (0 presets, 1 current settings, 2 firmware), whether it was the card
// bank, the image bytes, and whether the unit took it (false: refused).
using DataSetReceivedFn =
    std::function<void(int deviceNr, int kind, bool card, const std::vector<uint8_t>& image, bool accepted)>;

// Data sets a unit can send or receive in bulk transfers (kind as on the
// wire: 0 preset bank, 1 current settings, 2 firmware). The unit handles the
// block dialogue itself and asks this store for the image to send and hands
// it every complete image received. Without a store it has no data sets.
class DataSetStore {
public:
    virtual ~DataSetStore() = default;
    // Image of the data set to send; empty when the unit has none of this kind.
    // card is true for the card preset bank (asked for by name).
    virtual std::vector<uint8_t> image(int kind, bool card) = 0;
    // A complete image arrived; card as above. False when it is refused.
    virtual bool received(int kind, bool card, std::vector<uint8_t> image) = 0;
};

// Keeps whatever the editor sent and gives it back on request: presets and
// settings pushed to the unit can be pulled again. Starts empty.
class MemoryDataSets : public DataSetStore {
public:
    std::vector<uint8_t> image(int kind, bool card) override;
    bool received(int kind, bool card, std::vector<uint8_t> image) override;
    // Puts an image in place as if it had been received.
    void set(int kind, bool card, std::vector<uint8_t> image) { (void)received(kind, card, std::move(image)); }

private:
    std::vector<uint8_t> images_[3][2];  // [kind][card]
};

// Status meters of one unit at a moment, before they are put on the wire.
struct StatusBytes {
    uint8_t s[16] = {};
};

// One unit. It acts on messages addressed to its device number or to all
// units (0x20): answers searches and status requests, takes parameters into
// its own image (clamped; the editor sends the consequences of an edit, such
// as stereo partners, itself), obeys renumbering, renaming and link mode, and
// serves and takes data sets block by block. A refused edit (locked, or the
// error fault) is reported in the next status only. It powers on in output
// mode 1 with its outputs open and the factory bank in its Internal bank.
class VirtualDevice : private MessageHandler {
public:
    VirtualDevice(const UnitSetup& setup, LockMode lock, const Faults& faults, uint32_t seed);
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // A complete message (F0 .. F7) read from the line; replies are appended
    // to out as whole messages. nowMs is the unit's clock.
    void handleMessage(const uint8_t* msg, size_t len, int64_t nowMs, std::vector<uint8_t>& out);
    // Time passes: moves a knob when one is due and reports it while linked.
    void advance(int64_t nowMs, std::vector<uint8_t>& out);
    // Earliest time at which advance() has something to do, or -1.
    int64_t nextEventMs() const;

    void setWiggle(int64_t periodMs, int64_t nowMs);
    // A front-panel knob turned to value (clamped to the control's range):
    // stereo partners follow, and while linked the unit reports every
    // control that moved (appended to out). false, with nothing changed,
    // for a control the panel has not (undefined, not stored) or while the
    // unit is locked globally (the panel is locked too).
    bool turnKnob(int modix, int mcix, int value, std::vector<uint8_t>& out);
    // Where data sets come from and go to. By default the unit's own
    // settings and preset banks; null: the unit has no data sets.
    void setDataSetStore(DataSetStore* store) { store_ = store; }
    // Puts a data set in place (chunk bytes), as if it had been received; false
    // when the store refuses it (nothing changed).
    bool loadDataSet(int kind, bool card, std::vector<uint8_t> image);
    // Every data set and firmware image received whole.
    DataSetReceivedFn onDataSetReceived;
    // Data blocks sent or taken so far (what stallAfterBlocks counts).
    int blocksMoved() const { return blocksMoved_; }
    bool stalled() const { return faults_.stallAfterBlocks >= 0 && blocksMoved_ >= faults_.stallAfterBlocks; }
    DataSetStore* dataSetStore() const { return store_; }

    // The status this unit would report now for the two page selectors of a
    // status request (dynamics channel + 2, limiter output + 2).
    StatusBytes status(int dynSelector, int limSelector, int64_t nowMs);

    int deviceNr() const { return setup_.deviceNr; }
    const std::string& name() const { return setup_.name; }
    int id() const { return setup_.id; }
    bool linked() const { return linked_; }
    LockMode lock() const { return lock_; }
    // The unit's faults; may be changed at any time (a unit that falls silent).
    Faults& faults() { return faults_; }
    void setLock(LockMode lock) { lock_ = lock; }
    Model& model() { return *model_; }
    const Model& model() const { return *model_; }
    // Free EQ processing in percent, from the current settings.
    int freeProcessing() const;

    // One line per notable event (renamed, renumbered, refused edit, ...).
    std::function<void(const std::string&)> onLog;

private:
    struct Transfer;
    void log(const std::string& line) const;
    bool addressed(const Message& m) const;
    void send(wire::Bytes bytes);
    // Dispatched messages (MessageHandler).
    void onSearch(const Message& m) override;
    void onSetDeviceNr(const Message& m) override;
    void onSetName(const Message& m) override;
    void onLinkMode(const Message& m) override;
    void onParams(const Message& m) override;
    void onStatusRequest(const Message& m) override;
    void onSendRequest(const Message& m) override;
    void onSendNamed(const Message& m) override;
    void onBlockRequest(const Message& m) override;
    void onBlock(const Message& m) override;
    bool prepareOutgoing(int kind, bool card);
    void sendBlock(int kind, unsigned block);
    void requestBlock(int kind, unsigned block);
    bool storeParam(int modix, int mcix, int value);
    void wiggle();
    // Sets a panel control, its partners with it, and reports them while linked.
    void movePanelControl(ModuleControl& c, int value);
    double moduleLevelDb(int modix, int64_t nowMs) const;
    double outputLevelDb(int output, int64_t nowMs, bool limited) const;

    UnitSetup setup_;
    LockMode lock_;
    Faults faults_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<DataSetStore> ownStore_;  // the unit's own settings and banks
    DataSetStore* store_ = nullptr;
    std::unique_ptr<Transfer> outgoing_;   // data set being sent, block by block
    std::unique_ptr<Transfer> incoming_;   // data set being received
    bool linked_ = false;
    uint8_t pendingReason_ = 0;            // error reported with the next status
    uint8_t pendingOperation_ = 0;
    int64_t wigglePeriodMs_ = 0;
    int64_t nextWiggleMs_ = -1;
    uint32_t rng_;
    double phase_[3];                      // per-input offsets of the programme signal
    int armedCardKind_ = -1;               // SYS_EX_SEND_NAMED seen: next block 0 of this kind is the card bank
    int blocksMoved_ = 0;
    bool badSent_[3][2] = {};              // a bad checksum went out for this data set [kind][card]
    // Context of the message being handled.
    int64_t now_ = 0;
    std::vector<uint8_t>* out_ = nullptr;
};

// Several units on one line. Bytes from the line are cut into messages and
// every message goes to every unit (each decides whether it is addressed);
// their replies leave one after the other, whole, never interleaved.
class VirtualBus {
public:
    explicit VirtualBus(const BusSetup& setup);
    ~VirtualBus();

    // Bytes read from the line at time nowMs.
    void receive(const uint8_t* data, size_t n, int64_t nowMs);
    // Time passes (front-panel knobs).
    void advance(int64_t nowMs);
    // Earliest time at which advance() has something to do, or -1.
    int64_t nextEventMs() const;
    // One turn on a line end at time nowMs: everything readable received,
    // time passed, the answers written (tests and in-memory lines).
    void serve(Transport& line, int64_t nowMs);

    // Bytes waiting to go out on the line; the caller removes what it wrote.
    const std::vector<uint8_t>& output() const { return out_; }
    void consumeOutput(size_t n);
    // Whole messages a unit produced outside a receive or advance (a panel
    // knob turned through VirtualDevice::turnKnob), sent after what waits.
    void queueOutput(const std::vector<uint8_t>& messages) { out_.insert(out_.end(), messages.begin(), messages.end()); }
    std::vector<uint8_t> takeOutput();

    size_t size() const { return units_.size(); }
    VirtualDevice& unit(size_t i) { return *units_[i]; }
    void setDataSetStore(DataSetStore* store);
    // Every data set and firmware image any unit received whole (--save-dir).
    void setOnDataSetReceived(DataSetReceivedFn fn);
    // Loads the setup's data sets into every unit; false when one was refused
    // (its text in *error).
    // The constructor does this; setupError() tells what was refused ("" = all taken).
    bool loadDataSets(const BusSetup& setup, std::string* error = nullptr);
    const std::string& setupError() const { return setupError_; }

    // Activity and protocol-fault lines.
    void setLog(std::function<void(const std::string&)> sink);

private:
    class Line;
    void report(const std::string& line) const;
    std::vector<std::unique_ptr<VirtualDevice>> units_;
    std::unique_ptr<Line> line_;
    std::vector<uint8_t> out_;
    std::function<void(const std::string&)> log_;
    std::string setupError_;
};

}  // namespace qsr::emu
