#pragma once
// The receive parser: cuts the incoming byte stream into messages and hands
// every message of our maker and model to a MessageHandler by command code.
//
// It works in place in one fixed 5120-byte buffer and allocates nothing per
// message. One pass (PollReceive) reads what is waiting and dispatches every
// complete message; a partial message stays in the buffer for a later pass.
// Messages of every device number are dispatched, so the same parser serves
// the editor and the virtual device.
//
// Faults on the line are written to the communication log only:
//   - more than 4096 bytes held + waiting: "Read Comm Error: forced buffer reset";
//   - a byte other than F0 where a message must start: the buffer is dropped
//     ("Comm Error: command error ...");
//   - an F0 inside a message: the interrupted message is dropped ("Comm Error:
//     Sys start recursive") and parsing goes on at the new F0;
//   - another maker's or model's message: its printable text is logged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/wire.h"

namespace qsr {

class ByteSource;
class CommLog;

// A view of one complete message in the receive buffer (F0 .. F7). Valid only
// during the dispatch call; copy what must be kept.
struct Message {
    const uint8_t* bytes = nullptr;
    size_t length = 0;  // F0 and F7 included

    uint8_t device() const { return bytes[4]; }
    // Low four bits of the device byte: the reporting device's number.
    int deviceNumber() const { return bytes[4] & 0x0F; }
    uint8_t command() const { return bytes[6]; }
    // The body between the command byte and the F7.
    size_t bodyLength() const { return length - wire::kFrameOverhead; }
    const uint8_t* body() const { return bytes + wire::kHeaderLength; }
    // Byte at a message offset (F0 = 0); 0 beyond the body.
    uint8_t at(size_t offset) const { return offset + 1 < length ? bytes[offset] : 0; }
    std::span<const uint8_t> all() const { return {bytes, length}; }

    // SYS_EX_PARAMS: entry count at offset 7 and whether 4 * count == length - 9.
    int paramCount() const { return at(7); }
    bool paramsCountMatches() const { return length >= 9 && 4u * at(7) == length - 9; }
    wire::ParamEntry paramEntry(int i) const;  // i < paramCount(), count matching

    // SYS_EX_STATUS: byte count at offset 7 and whether it equals length - 9.
    int statusCount() const { return at(7); }
    bool statusCountMatches() const { return length >= 9 && at(7) == length - 9; }
    // Status byte i (0-based after the count); 0 when the message holds fewer.
    uint8_t statusByte(int i) const { return at(8 + static_cast<size_t>(i)); }
};

// The decoded identity reply.
struct IdentityReply {
    int deviceNumber = 0;  // 0..15
    int major = 0;
    int minor = 0;
    bool hasName = false;  // false for major 127
    std::string name;      // the name bytes up to 16, up to a zero byte
    int id() const { return major * 100 + minor; }
};
// Reads an identity reply; a reply too short to hold the version gives
// major = minor = 0 and reports false.
bool DecodeIdentity(const Message& m, IdentityReply& out);

// Receives the dispatched messages. The default onMessage() calls the
// per-command function; override either. Every function has an empty default.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void onMessage(const Message& m);

    virtual void onIdentity(const Message&) {}       // 0x00
    virtual void onStatus(const Message&) {}         // 0x04 (count may mismatch)
    virtual void onBlock(const Message&) {}          // 0x10
    virtual void onTransferNotice(const Message&) {} // 0x11
    virtual void onSendNamed(const Message&) {}      // 0x12
    virtual void onParams(const Message&) {}         // 0x20 (count may mismatch)
    virtual void onSetDeviceNr(const Message&) {}    // 0x22
    virtual void onSetName(const Message&) {}        // 0x25
    virtual void onLinkMode(const Message&) {}       // 0x3F
    virtual void onSearch(const Message&) {}         // 0x40
    virtual void onStatusRequest(const Message&) {}  // 0x44
    virtual void onBlockRequest(const Message&) {}   // 0x50
    virtual void onSendRequest(const Message&) {}    // 0x52
    virtual void onOtherCommand(const Message&) {}   // any other code
};

class ReceiveParser {
public:
    static constexpr int kBufferSize = 5120;
    static constexpr int kReadLimit = 4096;

    // logParams: write the detail line "p %d, b %d" for every SYS_EX_PARAMS
    // (the editor does; shown with the log's verbose switch on).
    explicit ReceiveParser(CommLog& log, MessageHandler* handler = nullptr, bool logParams = true);

    void setHandler(MessageHandler* handler) { handler_ = handler; }

    // One pass: if bytes are waiting, reads them and dispatches every
    // complete message. Does nothing when nothing is waiting.
    void PollReceive(ByteSource& source);
    // Hands bytes to the parser as if they had arrived on the line (as many
    // passes as needed).
    void Feed(std::span<const uint8_t> bytes);

    // Drops everything held (port closed or opened).
    void Reset() { fill_ = 0; pos_ = 0; }
    int fillCount() const { return fill_; }
    int parsePosition() const { return pos_; }

private:
    void Parse();
    void Dispatch(const Message& m);

    CommLog& log_;
    MessageHandler* handler_;
    bool logParams_;
    int fill_ = 0;
    int pos_ = 0;
    bool parsing_ = false;
    std::array<uint8_t, kBufferSize> buf_{};
};

}  // namespace qsr
