#pragma once
// Ports behind a network serial server.
//
// A port name "socket://HOST:PORT" is a raw TCP connection: the server's
// serial settings are fixed on the box and every byte passes unchanged.
// "rfc2217://HOST:PORT" is a Telnet connection with the COM Port Control
// option (RFC 2217): we set 38400 baud, 8 data bits, no parity, 1 stop bit
// and no flow control ourselves. The name stands in the port map where a
// serial device path would, so such a port gets a COM number like any other.
//
// TelnetCodec is the Telnet side as a pure byte-stream state machine: data
// bytes 0xFF are doubled on the way out and undoubled on the way in, and
// every Telnet command (option negotiation, subnegotiation, NOP, ...) is
// answered or dropped here, so none of it reaches the receive parser.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qsr {

struct NetPortName {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    std::string host;  // name or address; IPv6 addresses without brackets
    int port = 0;      // 1..65535
    // "socket://HOST:PORT" or "rfc2217://HOST:PORT" (IPv6 in brackets).
    std::string text() const;
};

// True when text starts with one of the two schemes (whatever follows):
// such a name is never taken for a serial device path.
bool LooksLikeNetPortName(const std::string& text);

// Reads "socket://HOST:PORT" or "rfc2217://HOST:PORT" (scheme in any case,
// IPv6 host in brackets). nullopt with a reason in *error otherwise.
std::optional<NetPortName> ParseNetPortName(const std::string& text, std::string* error = nullptr);

// A listening address "HOST:PORT" (IPv6 host in brackets, "[::1]:9000");
// port 0..65535, 0 picking a free one. false with a reason in *error otherwise.
bool ReadHostPort(const std::string& text, std::string& host, int& port, std::string* error = nullptr);

namespace telnet {
inline constexpr uint8_t kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                         kIac = 255;
inline constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptComPort = 44;
// COM-PORT-OPTION commands (client to server; the server answers + 100).
inline constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
inline constexpr uint8_t kServerOffset = 100;
}  // namespace telnet

class TelnetCodec {
public:
    enum class Mode { Raw, Rfc2217 };
    enum class ComPort { NotAsked, Asked, Agreed, Refused };

    explicit TelnetCodec(Mode mode = Mode::Raw) : mode_(mode) { reset(); }
    Mode mode() const { return mode_; }

    // Back to the state of a fresh connection; returns what we send first
    // (RFC 2217: our offers of COM-PORT-OPTION and binary mode; raw: nothing).
    std::vector<uint8_t> reset();

    // Data for the line, escaped for the connection, appended to out.
    void encode(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const;

    // Bytes from the connection: the data in them is appended to data, the
    // answers we owe the server to reply. A command cut between two calls is
    // finished on the next call.
    void decode(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);

    ComPort comPort() const { return comPort_; }
    // The line settings were confirmed by the server (its answer to our
    // baud rate, or its refusal of the option). Raw: always.
    bool settled() const;
    // The baud rate the server reported for its line (0 = none yet).
    uint32_t serverBaud() const { return serverBaud_; }
    // Lines for the communication log, oldest first; taking them empties the list.
    std::vector<std::string> takeNotes();

private:
    enum class Opt : uint8_t { No, Yes, WantYes };
    enum class State { Data, Iac, Option, Sb, SbIac };

    void onOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    void onSubnegotiation();
    void sendComPortSettings(std::vector<uint8_t>& reply) const;
    static bool weWant(uint8_t option);    // options we do ourselves when asked
    static bool theyMay(uint8_t option);   // options we let the server do

    Mode mode_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool sbOverflow_ = false;
    Opt us_[256] = {};
    Opt him_[256] = {};
    ComPort comPort_ = ComPort::NotAsked;
    bool baudConfirmed_ = false;
    uint32_t serverBaud_ = 0;
    std::vector<std::string> notes_;
};

// The line settings every RFC 2217 port gets.
inline constexpr uint32_t kNetBaudRate = 38400;

}  // namespace qsr
