#pragma once
// JSON messages of the remote control (WebSocket): requests into Commands,
// Replies and events into text. See doc/remote-control.md.

#include <string>
#include <string_view>

#include "control/control_command.h"

namespace qsr::control {

struct JsonRequest {
    Command command;
    std::string id;  // the request's "id" as JSON text ("" when it had none)
};

// false with the error text (and its code, if asked) when the text is no
// request (malformed JSON, a key given twice, not an object, unknown command,
// a field of the wrong type or out of range); id is still set when the object
// had one.
bool CommandFromJson(std::string_view text, JsonRequest& out, std::string& error, ErrorCode* code = nullptr);

std::string JsonReply(const JsonRequest& request, const Reply& reply);
std::string JsonError(const std::string& id, const std::string& text, ErrorCode code);
// The code from the text: too_large for kTooLargeText, bad_message otherwise
// (what a transport refuses before a request is read).
std::string JsonError(const std::string& id, const std::string& text);
// Events; unitName names the unit they are of ("" on the plain one-unit server).
std::string JsonChangeEvent(const ControlValue& value, const std::string& unitName = {});
std::string JsonUnitEvent(const UnitState& unit, const std::string& unitName = {});
std::string JsonPresetsEvent(const std::string& unitName = {});
std::string JsonMetersEvent(const MeterState& meters, const std::string& unitName = {});
std::string JsonGroupEvent(const GroupState& group);

// "internal" / "card".
const char* BankName(int bank);

}  // namespace qsr::control
