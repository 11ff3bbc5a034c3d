/*
 * Turns network port names into a kind, host and port and back, reads listening addresses, and
 * runs the Telnet side of an RFC 2217 connection. The parsers report a reason through an optional
 * error string. TelnetCodec keeps its decoder state and per-option tables across decode() calls:
 * reset() yields the opening offers, and decode() splits incoming bytes into line data and owed
 * replies. The server's answers drive comPort_, serverBaud_ and the log notes. In raw mode bytes
 * pass unchanged and nothing is negotiated.
 */
#include "link/net_port.h"

#include <cctype>

namespace qsr {

using namespace telnet;

namespace {

// The prefixes must stay lower case, because StartsWithNoCase lowercases only the text side; text
// shorter than a prefix never matches.
struct Scheme {
    const char* prefix;
    NetPortName::Kind kind;
};
constexpr Scheme kSchemes[] = {{"socket://", NetPortName::Kind::Raw}, {"rfc2217://", NetPortName::Kind::Rfc2217}};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::optional<NetPortName> Refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::string NetPortName::text() const {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(kind == Kind::Raw ? "socket://" : "rfc2217://") + h + ":" + std::to_string(port);
}

bool LooksLikeNetPortName(const std::string& text) {
    for (const Scheme& s : kSchemes)
        if (StartsWithNoCase(text, s.prefix)) return true;
    return false;
}

bool ReadHostPort(const std::string& text, std::string& host, int& port, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = text + ": " + why;
        return false;
    };
    std::string h, portText;
    // Bracketed form: the host is everything between '[' and the first ']', and ':' must follow
    // the ']' directly, so "[::1]:9000" gives host "::1" and port text "9000".
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return refuse("an IPv6 address in brackets lacks its ']' ([::1]:9000)");
        h = text.substr(1, close - 1);
        if (h.find('[') != std::string::npos) return refuse("a bracket within the IPv6 address");
        if (close + 1 >= text.size() || text[close + 1] != ':')
            return refuse("wanted ':' and the port after the ']' ([::1]:9000)");
        portText = text.substr(close + 2);
    } else {
        // The unbracketed form splits at the last colon; a leading colon (":9000") leaves no host
        // and is refused.
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) return refuse("wanted HOST:PORT");
        h = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (h.find_first_of("[]") != std::string::npos)
            return refuse("brackets hold a whole IPv6 address, the port after them ([::1]:9000)");
    }
    if (h.empty()) return refuse("wanted HOST:PORT");
    // Read digit by digit, stopping as soon as the number passes the largest
    // port: a long row of digits never overflows.
    long n = 0;
    bool ok = !portText.empty();
    for (char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || n > 65535) {
            ok = false;
            break;
        }
        n = n * 10 + (c - '0');
    }
    // Empty port text and any non-digit also end here; "70000" gets through the loop as 70000 and
    // is refused by n > 65535.
    if (!ok || n > 65535) return refuse("the port is a number 0..65535");
    host = h;
    port = static_cast<int>(n);
    return true;
}

std::optional<NetPortName> ParseNetPortName(const std::string& text, std::string* error) {
    NetPortName out;
    std::string rest;
    bool known = false;
    for (const Scheme& s : kSchemes) {
        if (StartsWithNoCase(text, s.prefix)) {
            out.kind = s.kind;
            rest = text.substr(std::char_traits<char>::length(s.prefix));
            known = true;
        }
    }
    const std::string usage = text + ": a network port is socket://HOST:PORT or rfc2217://HOST:PORT";
    if (!known) return Refuse(error, usage);
    std::string portText;
    // Unless bracketed, the rest must hold exactly one colon, so a bare IPv6 address is refused
    // with the usage text; "[fe80::1]:4001" gives host "fe80::1" and port text "4001".
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return Refuse(error, usage);
        out.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
    } else {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || rest.find(':', colon + 1) != std::string::npos) return Refuse(error, usage);
        out.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    }
    if (out.host.empty()) return Refuse(error, text + ": the host is missing");
    for (char c : out.host) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, space, DEL and higher bytes, and characters that would split a name
        // ('/', brackets, '@') are refused; this also catches a '[' left inside a bracketed host.
        if (u <= ' ' || u >= 0x7F || c == '/' || c == '[' || c == ']' || c == '@')
            return Refuse(error, text + ": the host name holds a character that no host name has");
    }
    // At most five digits keeps the int below 100000, so it cannot overflow; the range check then
    // rejects 0 and 65536..99999.
    if (portText.empty() || portText.size() > 5) return Refuse(error, text + ": the TCP port is a number 1..65535");
    int port = 0;
    for (char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return Refuse(error, text + ": the TCP port is a number 1..65535");
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return Refuse(error, text + ": the TCP port is a number 1..65535");
    out.port = port;
    return out;
}

// ---------------------------------------------------------------------------
// Telnet
// ---------------------------------------------------------------------------

std::vector<uint8_t> TelnetCodec::reset() {
    // Everything returns to a fresh connection's values, so a command half read on an earlier
    // connection cannot leak into the next.
    state_ = State::Data;
    sb_.clear();
    sbOverflow_ = false;
    for (int i = 0; i < 256; ++i) us_[i] = him_[i] = Opt::No;
    baudConfirmed_ = false;
    serverBaud_ = 0;
    notes_.clear();
    if (mode_ == Mode::Raw) {
        comPort_ = ComPort::NotAsked;
        return {};
    }
    // We offer the COM port option and binary mode both ways; the server's
    // answers settle them.
    us_[kOptComPort] = us_[kOptBinary] = him_[kOptBinary] = Opt::WantYes;
    comPort_ = ComPort::Asked;
    // The bytes are IAC WILL COM-PORT, IAC WILL BINARY, IAC DO BINARY; with the three marked
    // WantYes, the server's agreeing DO or WILL is taken as its answer and no WILL or DO is sent
    // again.
    return {kIac, kWill, kOptComPort, kIac, kWill, kOptBinary, kIac, kDo, kOptBinary};
}

bool TelnetCodec::settled() const {
    if (mode_ == Mode::Raw) return true;
    // Rfc2217 settles on a refusal, or on agreement plus the server's baud reply; Asked alone, or
    // Agreed before that reply, is not settled yet.
    return comPort_ == ComPort::Refused || (comPort_ == ComPort::Agreed && baudConfirmed_);
}

std::vector<std::string> TelnetCodec::takeNotes() {
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

void TelnetCodec::encode(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const {
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(data[i]);
        // In Rfc2217 each data byte 0xFF goes out twice so the server does not read it as IAC: 41
        // FF 42 becomes 41 FF FF 42.
        if (mode_ == Mode::Rfc2217 && data[i] == kIac) out.push_back(kIac);
    }
}

void TelnetCodec::decode(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply) {
    if (mode_ == Mode::Raw) {
        data.insert(data.end(), in, in + length);
        return;
    }
    // Subnegotiations we care about are a few bytes long; longer ones are
    // read to their end and dropped.
    constexpr size_t kMaxSb = 64;
    // state_ and verb_ survive between calls, so a command split over two reads resumes where it
    // stopped: FF in one call and FB 2C in the next still reach onOption(WILL, 44).
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
            case State::Data:
                if (b == kIac) state_ = State::Iac;
                else data.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(kIac);
                    state_ = State::Data;
                } else if (b >= kWill) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    sb_.clear();
                    sbOverflow_ = false;
                    state_ = State::Sb;
                } else {
                    state_ = State::Data;  // NOP, data mark, go ahead, ...: nothing for us
                }
                break;
            case State::Option:
                onOption(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::Sb:
                if (b == kIac) state_ = State::SbIac;
                else if (sb_.size() < kMaxSb) sb_.push_back(b);
                else sbOverflow_ = true;
                break;
            case State::SbIac:
                if (b == kIac) {
                    if (sb_.size() < kMaxSb) sb_.push_back(kIac);
                    else sbOverflow_ = true;
                    state_ = State::Sb;
                } else if (b == kSe) {
                    if (!sbOverflow_) onSubnegotiation();
                    state_ = State::Data;
                } else {
                    state_ = State::Data;  // a broken subnegotiation ends here
                }
                break;
        }
    }
}

bool TelnetCodec::weWant(uint8_t option) {
    return option == kOptBinary || option == kOptSga || option == kOptComPort;
}

bool TelnetCodec::theyMay(uint8_t option) { return option == kOptBinary || option == kOptSga; }

void TelnetCodec::onOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
    // Each side of an option is answered only when its state changes, so two
    // programs never answer each other for ever.
    auto send = [&](uint8_t v) { reply.insert(reply.end(), {kIac, v, option}); };
    switch (verb) {
        case kWill:
            // A WILL for an option already on needs no reply. For an allowed option, DO is sent
            // only from No, because from WantYes the WILL answers our own DO. A disallowed option
            // is always answered with DONT.
            if (him_[option] == Opt::Yes) break;
            if (theyMay(option)) {
                if (him_[option] == Opt::No) send(kDo);
                him_[option] = Opt::Yes;
            } else {
                send(kDont);
                him_[option] = Opt::No;
            }
            break;
        case kWont:
            // WONT is acknowledged with DONT only when the option was on; from WantYes it refuses
            // our request and gets no reply.
            if (him_[option] == Opt::Yes) send(kDont);
            him_[option] = Opt::No;
            break;
        case kDo:
            if (us_[option] == Opt::Yes) break;
            if (weWant(option)) {
                if (us_[option] == Opt::No) send(kWill);
                us_[option] = Opt::Yes;
                // Agreement to COM-PORT appends the line settings to the same reply; a repeated DO
                // stops at the Yes check above, so they go out once per agreement.
                if (option == kOptComPort) {
                    comPort_ = ComPort::Agreed;
                    sendComPortSettings(reply);
                }
            } else {
                send(kWont);
                us_[option] = Opt::No;
            }
            break;
        case kDont:
            if (us_[option] == Opt::Yes) send(kWont);
            us_[option] = Opt::No;
            // The note is written only on the first refusal; Refused is what settled() counts as
            // final.
            if (option == kOptComPort && comPort_ != ComPort::Refused) {
                comPort_ = ComPort::Refused;
                notes_.push_back(
                    "Network port: the server refuses RFC 2217 (COM-PORT-OPTION); used as a raw port with the "
                    "server's own serial settings");
            }
            break;
        default: break;
    }
}

void TelnetCodec::sendComPortSettings(std::vector<uint8_t>& reply) const {
    // Each command goes out as IAC SB 44 command value IAC SE, with any value byte 0xFF doubled as
    // in data.
    auto sub = [&](uint8_t command, std::initializer_list<uint8_t> value) {
        reply.insert(reply.end(), {kIac, kSb, kOptComPort, command});
        for (uint8_t v : value) {
            reply.push_back(v);
            if (v == kIac) reply.push_back(kIac);
        }
        reply.insert(reply.end(), {kIac, kSe});
    };
    // The baud rate is four bytes, most significant first: 38400 is 0x00009600, sent as 00 00 96
    // 00.
    sub(kSetBaudRate, {static_cast<uint8_t>(kNetBaudRate >> 24), static_cast<uint8_t>(kNetBaudRate >> 16),
                       static_cast<uint8_t>(kNetBaudRate >> 8), static_cast<uint8_t>(kNetBaudRate)});
    sub(kSetDataSize, {8});
    sub(kSetParity, {1});   // none
    sub(kSetStopSize, {1});  // one stop bit
    sub(kSetControl, {1});  // no flow control
}

void TelnetCodec::onSubnegotiation() {
    // sb_ holds the option, the command and its value; the server's answer to SET-BAUDRATE carries
    // command 101 (1 + kServerOffset) and a four-byte rate, so six bytes at least. Other server
    // answers are ignored; only the first baud answer writes a note.
    if (sb_.size() < 2 || sb_[0] != kOptComPort) return;
    if (sb_[1] == kServerOffset + kSetBaudRate && sb_.size() >= 6) {
        serverBaud_ = (uint32_t{sb_[2]} << 24) | (uint32_t{sb_[3]} << 16) | (uint32_t{sb_[4]} << 8) | sb_[5];
        if (!baudConfirmed_) {
            notes_.push_back(serverBaud_ == kNetBaudRate
                                 ? "Network port: RFC 2217, 38400 baud 8N1, no flow control"
                                 : "Network port: RFC 2217, but the server's line runs at " +
                                       std::to_string(serverBaud_) + " baud instead of 38400");
        }
        baudConfirmed_ = true;
    }
}

}  // namespace qsr
