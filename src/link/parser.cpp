/*
 * Reads fields out of one framed message and runs the receive loop that turns line bytes into such
 * messages. PollReceive fills a fixed buffer from a ByteSource, and Parse walks it from pos_ to
 * fill_. Each complete frame of our maker and model goes through Dispatch to the handler's
 * onMessage switch. Feed wraps a span as a source and repeats passes until it is used up.
 */
#include "link/parser.h"

#include <algorithm>
#include <cstring>

#include "link/comm_log.h"
#include "link/transport.h"

namespace qsr {

// Entry i occupies offsets 8 + 4i to 11 + 4i: two plain bytes, then a value built from two bytes
// by wire::Decode14. Entry 2 reads offsets 16..19; offsets at or past the F7 read as 0.
wire::ParamEntry Message::paramEntry(int i) const {
    const size_t o = 8 + 4 * static_cast<size_t>(i);
    return wire::ParamEntry{at(o), at(o + 1), static_cast<uint16_t>(wire::Decode14(at(o + 2), at(o + 3)))};
}

bool DecodeIdentity(const Message& m, IdentityReply& out) {
    // out is reset first, so after a short reply only deviceNumber is set.
    out = IdentityReply{};
    out.deviceNumber = m.deviceNumber();
    if (m.length < 10) return false;  // no version bytes
    out.major = m.at(7);
    out.minor = m.at(8);
    out.hasName = out.major != wire::kNoNameMajor;
    if (out.hasName) {
        // Name bytes at offsets 9..24, as far as the message holds them.
        for (size_t o = 9; o < 9 + wire::kNameLength && o + 1 < m.length; ++o) {
            // The o + 1 < length bound stops before the F7, so a message that ends inside the name
            // area gives a shorter name.
            const uint8_t c = m.bytes[o];
            if (c == 0) break;
            out.name.push_back(static_cast<char>(c));
        }
    }
    return true;
}

void MessageHandler::onMessage(const Message& m) {
    switch (m.command()) {
    case wire::SYS_EX_IDENTITY: onIdentity(m); break;
    case wire::SYS_EX_STATUS: onStatus(m); break;
    case wire::SYS_EX_BLOCK: onBlock(m); break;
    case wire::SYS_EX_TRANSFER_NOTICE: onTransferNotice(m); break;
    case wire::SYS_EX_SEND_NAMED: onSendNamed(m); break;
    case wire::SYS_EX_PARAMS: onParams(m); break;
    case wire::SYS_EX_SET_DEVICE_NR: onSetDeviceNr(m); break;
    case wire::SYS_EX_SET_NAME: onSetName(m); break;
    case wire::SYS_EX_LINK_MODE: onLinkMode(m); break;
    case wire::SYS_EX_SEARCH: onSearch(m); break;
    case wire::SYS_EX_STATUS_REQUEST: onStatusRequest(m); break;
    case wire::SYS_EX_BLOCK_REQUEST: onBlockRequest(m); break;
    case wire::SYS_EX_SEND_REQUEST: onSendRequest(m); break;
    default: onOtherCommand(m); break;
    }
}

ReceiveParser::ReceiveParser(CommLog& log, MessageHandler* handler, bool logParams)
    : log_(log), handler_(handler), logParams_(logParams) {}

void ReceiveParser::PollReceive(ByteSource& source) {
    // A handler may run a nested event loop (a modal question); a pass
    // started from there waits for the next tick instead of re-entering.
    if (parsing_) return;
    // The guard clears parsing_ on every way out of this function, including the early returns
    // below.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(parsing_);
    const int waiting = source.PendingInput();
    if (waiting <= 0) return;
    // The limit counts what is held plus what waits: with 1000 bytes held and 3500 waiting, 4500
    // exceeds 4096 and the held bytes are dropped before reading.
    if (waiting + fill_ > kReadLimit) {
        log_.Log("Read Comm Error: forced buffer reset");
        fill_ = 0;
        pos_ = 0;
    }
    // Reading never exceeds the space left in the buffer; bytes beyond it stay in the source for a
    // later pass.
    const int n = source.ReadInput(buf_.data() + fill_, std::min(waiting, kBufferSize - fill_));
    if (n > 0) fill_ += std::min(n, kBufferSize - fill_);
    Parse();
}

namespace {
class SpanSource : public ByteSource {
public:
    explicit SpanSource(std::span<const uint8_t> s) : s_(s) {}
    // Capped at 1 << 20 so the size fits the int that PendingInput returns.
    int PendingInput() override { return static_cast<int>(std::min<size_t>(s_.size(), 1 << 20)); }
    int ReadInput(uint8_t* buffer, int max) override {
        const size_t n = std::min<size_t>(s_.size(), static_cast<size_t>(std::max(max, 0)));
        std::memcpy(buffer, s_.data(), n);
        s_ = s_.subspan(n);
        return static_cast<int>(n);
    }
    bool empty() const { return s_.empty(); }

private:
    std::span<const uint8_t> s_;
};
}  // namespace

void ReceiveParser::Feed(std::span<const uint8_t> bytes) {
    // One pass reads at most the buffer's free space, so passes repeat until the span is used up;
    // a Feed from inside a handler does nothing because parsing_ is already set.
    SpanSource source(bytes);
    while (!source.empty() && !parsing_) PollReceive(source);
}

void ReceiveParser::Parse() {
    while (pos_ < fill_) {
        // pos_ sits where a message must begin: at the buffer start, after a complete message, or
        // at a restart F0.
        if (buf_[pos_] != wire::kSysExStart) {
            auto byteAt = [&](int i) -> unsigned { return i < fill_ ? buf_[i] : 0u; };
            log_.Log("Comm Error: command error %d %X %X %X %X", pos_, byteAt(pos_), byteAt(pos_ + 1),
                     byteAt(pos_ + 2), byteAt(pos_ + 3));
            fill_ = 0;
            pos_ = 0;
            return;
        }
        int end = -1;
        int restart = -1;
        for (int j = pos_ + 1; j < fill_; ++j) {
            if (buf_[j] == wire::kSysExEnd) { end = j; break; }
            if (buf_[j] == wire::kSysExStart) { restart = j; break; }
        }
        if (restart >= 0) {
            // The interrupted message is dropped; the new one is parsed at once,
            // since no further bytes may come to trigger another pass.
            log_.Log("Comm Error: Sys start recursive");
            pos_ = restart;
            continue;
        }
        if (end < 0) {
            // Partial message: move it to the front so that the read limit
            // applies to what is actually unparsed.
            if (pos_ > 0) {
                std::memmove(buf_.data(), buf_.data() + pos_, static_cast<size_t>(fill_ - pos_));
                fill_ -= pos_;
                pos_ = 0;
            }
            return;
        }
        const Message m{buf_.data() + pos_, static_cast<size_t>(end - pos_ + 1)};
        // The kFrameOverhead check comes first so the maker bytes at 1..3 and the model byte at 5
        // lie inside the frame.
        const bool ours = m.length >= wire::kFrameOverhead && m.bytes[1] == wire::kMaker0 &&
                          m.bytes[2] == wire::kMaker1 && m.bytes[3] == wire::kMaker2 &&
                          m.bytes[5] == wire::kModelCode;
        if (ours) {
            Dispatch(m);
        } else {
            // Another maker's or model's message: log its printable text.
            char text[CommLog::kMaxLine + 1];
            size_t k = 0;
            // Bytes between F0 and F7 are copied, non-printable ones as spaces, up to the log's
            // line length.
            for (size_t i = 1; i + 1 < m.length && k < CommLog::kMaxLine; ++i) {
                const uint8_t c = m.bytes[i];
                text[k++] = (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
            }
            text[k] = '\0';
            log_.Log("%s", text);
        }
        pos_ += static_cast<int>(m.length);
    }
    fill_ = 0;
    pos_ = 0;
}

void ReceiveParser::Dispatch(const Message& m) {
    // The detail line gives the entry count and the bytes after the count byte (length minus 9).
    if (logParams_ && m.command() == wire::SYS_EX_PARAMS)
        log_.Detail("p %d, b %d", m.paramCount(), static_cast<int>(m.length) - 9);
    if (handler_) handler_->onMessage(m);
}

}  // namespace qsr
