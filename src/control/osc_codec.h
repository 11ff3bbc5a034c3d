#pragma once
// OSC messages of the remote control: decoding packets (with liblo) into
// messages, messages into Commands, and Replies and events into messages.
// See doc/remote-control.md for the addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/control_command.h"

namespace qsr::control {

using OscArg = std::variant<int32_t, float, double, std::string, bool>;

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;
};

// The messages of a packet: one message, or every message of a bundle (and
// of bundles within it). false with the reason (and its code, if asked) when
// the packet cannot be read.
bool DecodeOscPacket(const uint8_t* data, size_t size, std::vector<OscMessage>& out, std::string& error,
                     ErrorCode* code = nullptr);
// The packet of one message.
std::vector<uint8_t> EncodeOscMessage(const OscMessage& message);

// The command of a message; false with the error text (and its code, if
// asked) to answer otherwise.
bool CommandFromOsc(const OscMessage& message, Command& out, std::string& error, ErrorCode* code = nullptr);

// The answers of a command to its sender (a get's value, the list, the unit).
std::vector<OscMessage> OscReplies(const Command& command, const Reply& reply);
// "/qsr/error s ADDRESS s TEXT s CODE" (the code after the older two, so
// that clients reading two arguments still work).
OscMessage OscError(const std::string& address, const std::string& text, ErrorCode code);
// Events to subscribers.
OscMessage OscValue(const ControlValue& value);      // "/qsr/PATH f NUMBER s TEXT"
OscMessage OscPreset(const PresetState& preset);    // "/qsr/preset s BANK i N s NAME i EDITED"
OscMessage OscUnit(const UnitState& unit);          // "/qsr/unit s NAME i NUMBER s LOCK i LINKED i ANSWERING"
std::vector<OscMessage> OscMeters(const MeterState& meters);  // "/qsr/meters i*9", "/qsr/limit i*6"

// A unit's message named by its unit: "/qsr/X" -> "/qsr/UNIT/X" (unchanged for "").
OscMessage OscInUnit(OscMessage message, const std::string& unit);
// The messages of a list of controls: its items, and its end with the count.
std::vector<OscMessage> OscListItems(const std::vector<ListEntry>& items);
OscMessage OscListEnd(std::size_t count);
// A group's events: "/qsr/group/NAME/mute i MUTED", "/qsr/group/NAME/gain f TRIM".
std::vector<OscMessage> OscGroupEvents(const GroupState& group, bool mute, bool trim);

// A readable form of a message for the log: "/qsr/out/1/gain f -3.5".
std::string DescribeOsc(const OscMessage& message);

}  // namespace qsr::control
