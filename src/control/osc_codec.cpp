/*
 * Turns raw OSC packets into messages and messages into Commands, and builds the messages sent
 * back for replies and events. DecodeOscPacket caps the size, then DecodeAny walks bundles
 * recursively down to DecodeMessage, which lets liblo parse each message and copies its arguments
 * into OscArg values. CommandFromOsc strips "/qsr/", an optional unit name and group, tries the
 * fixed command table through ReadArgs, and otherwise reads the rest as a control path (get, set,
 * step or fade). Replies are built by UnitReplies and renamed under the reply's unit by OscInUnit,
 * and EncodeOscMessage serialises any message back into bytes.
 */
#include "control/osc_codec.h"

#include <lo/lo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/json_codec.h"
#include "model/model.h"

namespace qsr::control {

namespace {

// The top level is depth 0 and a bundle met at this depth is refused as malformed, so at most
// eight levels of nested bundles are read and the recursion stays shallow.
constexpr int kMaxBundleDepth = 8;
constexpr const char* kPrefix = "/qsr/";

// OSC sizes are big-endian and the bytes are assembled one by one, so neither host byte order nor
// alignment matters: bytes 00 00 00 14 give 20.
uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// OSC data is padded to 4-byte words, so a size that is not a multiple of 4 is refused before
// liblo sees it. On success exactly one message is appended to out.
bool DecodeMessage(const uint8_t* data, size_t size, std::vector<OscMessage>& out, std::string& error) {
    if (size < 4 || size % 4 != 0) {
        error = "Malformed OSC packet";
        return false;
    }
    // liblo reads words in place: give it an aligned copy it may own.
    std::vector<uint32_t> words((size + 3) / 4);
    // Since size is a multiple of 4, (size + 3) / 4 words hold every byte exactly.
    std::memcpy(words.data(), data, size);
    int result = 0;
    lo_message m = lo_message_deserialise(words.data(), size, &result);
    if (!m) {
        error = "Malformed OSC message";
        return false;
    }
    OscMessage msg;
    const char* text = reinterpret_cast<const char*>(words.data());
    // The address is the packet's leading NUL-terminated string, and strnlen keeps the read inside
    // the packet.
    msg.address.assign(text, strnlen(text, size));
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    const int argc = lo_message_get_argc(m);
    bool ok = true;
    // liblo's arguments are only 4-byte aligned: copy each value out instead
    // of reading it through the (8-byte) lo_arg union.
    auto take = [&](int i, auto v) {
        // The type of v picks how many bytes are copied: take(i, int32_t{}) copies 4, take(i,
        // double{}) copies 8.
        std::memcpy(&v, argv[i], sizeof v);
        return v;
    };
    for (int i = 0; i < argc && ok; ++i) {
        switch (types[i]) {
        case LO_INT32: msg.args.emplace_back(take(i, int32_t{})); break;
        case LO_FLOAT: msg.args.emplace_back(take(i, float{})); break;
        case LO_DOUBLE: msg.args.emplace_back(take(i, double{})); break;
        // 64-bit integers become doubles so later code sees only the variant's five types, and
        // magnitudes beyond 2^53 are rounded.
        case LO_INT64: msg.args.emplace_back(static_cast<double>(take(i, int64_t{}))); break;
        case LO_STRING:
        case LO_SYMBOL: msg.args.emplace_back(std::string(reinterpret_cast<const char*>(argv[i]))); break;
        case LO_TRUE: msg.args.emplace_back(true); break;
        case LO_FALSE: msg.args.emplace_back(false); break;
        case LO_NIL:
        // These add no argument, so the indices of the arguments after them shift down: a message
        // typed "N i" arrives with a single int argument.
        case LO_INFINITUM: break;  // no value
        default:
            // Any other type tag, such as a blob or a time tag, fails the whole message and not
            // just that argument.
            error = msg.address + ": unsupported argument type '" + std::string(1, types[i]) + "'";
            ok = false;
            break;
        }
    }
    lo_message_free(m);
    // A message with an unsupported argument is not appended, and its error ends the whole packet.
    if (ok) out.push_back(std::move(msg));
    return ok;
}

// A bundle is "#bundle\0", an 8-byte time tag that is skipped here, then elements each prefixed by
// a 4-byte size. Elements are decoded in order and their messages appended to out, so a bundle of
// two messages yields two entries.
bool DecodeAny(const uint8_t* data, size_t size, std::vector<OscMessage>& out, std::string& error, int depth) {
    static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    if (size >= 8 && std::memcmp(data, kBundle, 8) == 0) {
        if (depth >= kMaxBundleDepth || size < 16) {
            error = "Malformed OSC bundle";
            return false;
        }
        size_t pos = 16;  // "#bundle\0" and the time tag
        while (pos < size) {
            if (size - pos < 4) {
                error = "Malformed OSC bundle";
                return false;
            }
            const uint32_t n = ReadBigEndian32(data + pos);
            pos += 4;
            // The size is compared with the bytes left rather than computing pos + n, so a huge n
            // cannot overflow the sum.
            if (n > size - pos) {
                error = "Malformed OSC bundle";
                return false;
            }
            // A bad element fails the whole packet, though messages decoded before it remain in
            // out.
            if (!DecodeAny(data + pos, n, out, error, depth + 1)) return false;
            pos += n;
        }
        return true;
    }
    return DecodeMessage(data, size, out, error);
}

// Booleans count as 1 and 0, so T and F can set a numeric control. Strings give no number.
std::optional<double> AsNumber(const OscArg& a) {
    if (const auto* i = std::get_if<int32_t>(&a)) return *i;
    if (const auto* f = std::get_if<float>(&a)) return *f;
    if (const auto* d = std::get_if<double>(&a)) return *d;
    if (const auto* b = std::get_if<bool>(&a)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// A whole number: an int, a float or double without a fraction (5.0, never
// 5.5), or a text of digits.
std::optional<int> AsInteger(const OscArg& a) {
    // The whole text must parse: "12abc" and "" are refused, while strtol still accepts a leading
    // sign or leading spaces. The ±1,000,000 bound keeps the value well inside int.
    if (const auto* s = std::get_if<std::string>(&a)) {
        char* end = nullptr;
        const long v = std::strtol(s->c_str(), &end, 10);
        if (end == s->c_str() || *end != '\0' || v < -1000000 || v > 1000000) return std::nullopt;
        return static_cast<int>(v);
    }
    const auto n = AsNumber(a);
    // 5.0 gives 5, while 5.5, NaN, infinity and 2e6 give nothing.
    if (!n || !std::isfinite(*n) || *n < -1e6 || *n > 1e6 || *n != std::floor(*n)) return std::nullopt;
    return static_cast<int>(*n);
}

// "i", "internal", "c", "card" (any case), or 0 / 1.
std::optional<int> AsBank(const OscArg& a) {
    // Text is compared without regard to case, so "Card" is 1 and "INT" is 0. The text "1" is
    // refused because strings never reach the numeric branch.
    if (const auto* s = std::get_if<std::string>(&a)) {
        std::string t = *s;
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "i" || t == "internal" || t == "int") return 0;
        if (t == "c" || t == "card") return 1;
        return std::nullopt;
    }
    const auto i = AsInteger(a);
    // Numbers go through AsInteger, so 1.0 and T are accepted as the card bank.
    if (i && (*i == 0 || *i == 1)) return *i;
    return std::nullopt;
}

// count is the number of arguments without the bank: 1 for N, 2 for N NAME. One extra argument
// means the first is the bank, so "/qsr/recall c 5" gives bank 1 and preset 5. Without it, bank
// keeps the value Command{} gave it.
bool ReadPresetArgs(const OscMessage& m, size_t count, Command& out, std::string& error, ErrorCode& code) {
    // [BANK] N, then (store) NAME.
    size_t i = 0;
    if (m.args.size() == count + 1) {
        const auto bank = AsBank(m.args[0]);
        if (!bank) {
            error = m.address + ": bank is i (internal) or c (card)";
            code = ErrorCode::BadValue;
            return false;
        }
        out.bank = *bank;
        i = 1;
    } else if (m.args.size() != count) {
        // A wrong argument count leaves code as the caller set it, which is BadMessage when
        // reached through CommandFromOsc.
        error = m.address + ": expected " + (count == 1 ? "[BANK] N" : "[BANK] N NAME");
        return false;
    }
    const auto n = AsInteger(m.args[i]);
    if (!n) {
        error = m.address + ": the preset number is 1..60";
        code = ErrorCode::BadValue;
        return false;
    }
    out.preset = *n;
    if (count == 2) {
        // A name given as a number is refused rather than converted.
        const auto* name = std::get_if<std::string>(&m.args[i + 1]);
        if (!name) {
            error = m.address + ": the name is a string";
            return false;
        }
        out.text = *name;
    }
    return true;
}

// The arguments of a command with an address of its own.
bool ReadArgs(const OscMessage& m, const CommandEntry& entry, Command& out, std::string& error, ErrorCode& code) {
    // Only the shapes with an address of their own are read here, and every path shape falls
    // through to "Unknown address".
    switch (entry.args) {
    case ArgShape::None:
        if (!m.args.empty()) {
            error = m.address + ": takes no arguments";
            return false;
        }
        return true;
    case ArgShape::Slot: return ReadPresetArgs(m, 1, out, error, code);
    case ArgShape::SlotName: return ReadPresetArgs(m, 2, out, error, code);
    case ArgShape::Subscription:
        if (m.args.size() > 2) {
            error = m.address + ": expected [METERS] [PORT]";
            return false;
        }
        if (!m.args.empty()) {
            const auto meters = AsInteger(m.args[0]);
            if (!meters) {
                error = m.address + ": METERS is 0 or 1";
                code = ErrorCode::BadValue;
                return false;
            }
            // Any nonzero whole number turns meters on, so 2 counts as on.
            out.meters = *meters != 0;
        }
        if (m.args.size() == 2) {
            const auto port = AsInteger(m.args[1]);
            if (!port || *port < 1 || *port > 65535) {
                error = m.address + ": PORT is 1..65535";
                code = ErrorCode::OutOfRange;
                return false;
            }
            out.replyPort = *port;
        }
        return true;
    case ArgShape::Path:
    case ArgShape::PathValue:
    case ArgShape::PathSteps:
    case ArgShape::PathFade:
    case ArgShape::Token:
    case ArgShape::Time: break;  // no address of their own
    }
    error = "Unknown address " + m.address;
    code = ErrorCode::UnknownCommand;
    return false;
}

// "/qsr/PATH/inc" or "/dec" [STEPS]: a step; "/qsr/PATH": a get without an
// argument, a set with one.
bool ReadPathCommand(const OscMessage& m, const std::string& rest, Command& out, std::string& error, ErrorCode& code) {
    // The path must be longer than the suffix, so a rest of just "/inc" is not a step with an
    // empty path. For example, "out/1/gain/dec" with argument 3 gives path "out/1/gain" and steps
    // -3.
    for (const char* suffix : {"/inc", "/dec"}) {
        const std::size_t len = std::strlen(suffix);
        if (rest.size() > len && rest.compare(rest.size() - len, len, suffix) == 0) {
            out.kind = CommandKind::Step;
            out.path = rest.substr(0, rest.size() - len);
            int steps = 1;
            if (m.args.size() > 1) {
                error = m.address + ": expected [STEPS]";
                return false;
            }
            if (m.args.size() == 1) {
                const auto n = AsInteger(m.args[0]);
                // Zero is accepted and gives a step of nothing.
                if (!n || *n < 0 || *n > kMaxSteps) {
                    error = m.address + ": STEPS is a whole number 0..10000";
                    code = ErrorCode::OutOfRange;
                    return false;
                }
                steps = *n;
            }
            // suffix[1] is 'i' for "/inc" and 'd' for "/dec", so only a decrement negates the
            // count.
            out.steps = suffix[1] == 'i' ? steps : -steps;
            return true;
        }
    }
    if (rest.size() > 5 && rest.ends_with("/fade")) {
        out.kind = CommandKind::Fade;
        out.path = rest.substr(0, rest.size() - 5);
        // A fade needs exactly two numeric arguments. A boolean target is allowed, and truth
        // records that it was one.
        const auto target = m.args.size() == 2 ? AsNumber(m.args[0]) : std::nullopt;
        const auto seconds = m.args.size() == 2 ? AsNumber(m.args[1]) : std::nullopt;
        if (!target || !seconds) {
            error = m.address + ": expected TARGET SECONDS";
            return false;
        }
        // The negated test also refuses NaN seconds, which fail every comparison.
        if (!(*seconds >= 0 && *seconds <= kMaxFadeSeconds)) {
            error = m.address + ": SECONDS is 0..600";
            code = ErrorCode::OutOfRange;
            return false;
        }
        out.number = target;
        out.seconds = *seconds;
        out.truth = std::holds_alternative<bool>(m.args[0]);
        return true;
    }
    // A plain path is a get with no argument and a set with one. A string sets text and leaves
    // number empty, while a number or boolean sets number.
    out.path = rest;
    if (m.args.empty()) {
        out.kind = CommandKind::Get;
        return true;
    }
    if (m.args.size() > 1) {
        error = m.address + ": one value expected";
        return false;
    }
    out.kind = CommandKind::Set;
    if (const auto* s = std::get_if<std::string>(&m.args[0])) out.text = *s;
    else out.number = AsNumber(m.args[0]);
    out.truth = std::holds_alternative<bool>(m.args[0]);
    return true;
}

bool ReadCommand(const OscMessage& m, Command& out, std::string& error, ErrorCode& code) {
    // Resetting out keeps fields from an earlier command out of this one.
    out = Command{};
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    if (m.address.rfind(kPrefix, 0) != 0) {
        error = "Unknown address " + m.address;
        code = ErrorCode::UnknownCommand;
        return false;
    }
    std::string rest = m.address.substr(std::strlen(kPrefix));
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    // "/qsr/NAME/...": a first word that is none of the protocol's names a
    // unit (the server knows whether it has one of that name).
    const std::size_t slash = rest.find('/');
    // slash > 0 requires a nonempty first word, and a rest without a slash never names a unit. For
    // example, "/qsr/stage/out/1/gain" gives unit "stage" and rest "out/1/gain" when "stage" is
    // not a protocol word.
    if (slash != std::string::npos && slash > 0 && !IsProtocolWord(std::string_view(rest).substr(0, slash))) {
        out.unit = rest.substr(0, slash);
        rest.erase(0, slash + 1);
    }
    // "/qsr/group/NAME/recall [BANK] N"; other group addresses read as paths.
    std::string group, groupRest;
    // Only a group address ending in "recall" is a group command. Any other group address goes on
    // to be read as a path.
    if (SplitGroupPath(rest, group, groupRest) && groupRest == "recall") {
        out.kind = CommandKind::Recall;
        out.group = std::move(group);
        return ReadPresetArgs(m, 1, out, error, code);
    }
    if (const CommandEntry* entry = FindOscCommand(rest)) {
        out.kind = entry->kind;
        return ReadArgs(m, *entry, out, error, code);
    }
    if (!ReadPathCommand(m, rest, out, error, code)) return false;
    // The same group split as above, now applied to the path that was read, with out.path as both
    // its input and its remainder.
    SplitGroupPath(out.path, out.group, out.path);
    return true;
}

OscMessage Make(std::string address, std::vector<OscArg> args) { return OscMessage{std::move(address), std::move(args)}; }

// The answers of a command as a unit's own addresses ("/qsr/out/1/gain").
std::vector<OscMessage> UnitReplies(const Command& c, const Reply& r);

// When both bits are set, global wins.
const char* LockName(int lock) {
    if (lock & LOCK_GLOBAL) return "global";
    if (lock & LOCK_PAGE) return "page";
    return "none";
}

}  // namespace

// The size is checked before any parsing. On success the code is None, and any decode failure
// reports BadMessage whatever the cause.
bool DecodeOscPacket(const uint8_t* data, size_t size, std::vector<OscMessage>& out, std::string& error,
                     ErrorCode* code) {
    if (size > kMaxMessageBytes) {
        error = kTooLargeText;
        if (code) *code = ErrorCode::TooLarge;
        return false;
    }
    const bool ok = DecodeAny(data, size, out, error, 0);
    if (code) *code = ok ? ErrorCode::None : ErrorCode::BadMessage;
    return ok;
}

// Returns an empty vector when liblo cannot create or serialise the message. A boolean becomes a T
// or F type tag with no data bytes.
std::vector<uint8_t> EncodeOscMessage(const OscMessage& message) {
    lo_message m = lo_message_new();
    if (!m) return {};
    for (const OscArg& a : message.args) {
        if (const auto* i = std::get_if<int32_t>(&a)) lo_message_add_int32(m, *i);
        else if (const auto* f = std::get_if<float>(&a)) lo_message_add_float(m, *f);
        else if (const auto* d = std::get_if<double>(&a)) lo_message_add_double(m, *d);
        else if (const auto* s = std::get_if<std::string>(&a)) lo_message_add_string(m, s->c_str());
        else if (const auto* b = std::get_if<bool>(&a)) *b ? lo_message_add_true(m) : lo_message_add_false(m);
    }
    size_t size = 0;
    // With a null buffer liblo allocates the bytes itself, which is why they are released with
    // std::free after copying.
    void* bytes = lo_message_serialise(m, message.address.c_str(), nullptr, &size);
    std::vector<uint8_t> out;
    if (bytes) {
        out.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        std::free(bytes);
    }
    lo_message_free(m);
    return out;
}

bool CommandFromOsc(const OscMessage& m, Command& out, std::string& error, ErrorCode* code) {
    // why starts at BadMessage, so failures that set no code, such as a wrong argument count,
    // report bad_message.
    ErrorCode why = ErrorCode::BadMessage;
    const bool ok = ReadCommand(m, out, error, why);
    if (code) *code = ok ? ErrorCode::None : why;
    return ok;
}

OscMessage OscError(const std::string& address, const std::string& text, ErrorCode code) {
    // What came in is named, never echoed whole: an address of 60 KB would
    // make an answer too large for a datagram, and so none at all.
    constexpr std::size_t kMaxEchoed = 256;
    // A 300-character address is echoed as its first 256 characters followed by "...".
    auto cut = [](const std::string& s) { return s.size() > kMaxEchoed ? s.substr(0, kMaxEchoed) + "..." : s; };
    return Make("/qsr/error", {cut(address), cut(text), std::string(ErrorCodeName(code))});
}

OscMessage OscValue(const ControlValue& v) {
    // The number is narrowed to float for the wire. The text is sent even when empty, so every
    // value message has two arguments.
    return Make(kPrefix + v.path, {static_cast<float>(v.number), v.text});
}

OscMessage OscPreset(const PresetState& p) {
    // Bank 1 is "c" and any other bank is "i". The edited flag is sent as 0 or 1.
    return Make("/qsr/preset", {std::string(p.bank == 1 ? "c" : "i"), int32_t{p.preset}, p.name, int32_t{p.edited ? 1 : 0}});
}

OscMessage OscUnit(const UnitState& u) {
    return Make("/qsr/unit", {u.name, int32_t{u.number}, std::string(LockName(u.lock)), int32_t{u.linked ? 1 : 0},
                              int32_t{u.answering ? 1 : 0}});
}

std::vector<OscMessage> OscMeters(const MeterState& meters) {
    // Two messages result: the levels first, then the limit flags as 0 or 1.
    OscMessage levels{"/qsr/meters", {}}, limit{"/qsr/limit", {}};
    for (int v : meters.levels) levels.args.emplace_back(int32_t{v});
    for (bool on : meters.limit) limit.args.emplace_back(int32_t{on ? 1 : 0});
    return {levels, limit};
}

OscMessage OscInUnit(OscMessage m, const std::string& unit) {
    // With unit "stage", "/qsr/out/1/gain" becomes "/qsr/stage/out/1/gain". An empty unit, or an
    // address outside the prefix, is left unchanged.
    if (!unit.empty() && m.address.rfind(kPrefix, 0) == 0) m.address.insert(std::strlen(kPrefix), unit + "/");
    return m;
}

// Only the parts asked for are sent, so both flags false yields no messages.
std::vector<OscMessage> OscGroupEvents(const GroupState& g, bool mute, bool trim) {
    std::vector<OscMessage> out;
    if (mute) out.push_back(Make("/qsr/group/" + g.name + "/mute", {int32_t{g.mute ? 1 : 0}}));
    if (trim) out.push_back(Make("/qsr/group/" + g.name + "/gain", {static_cast<float>(g.trim)}));
    return out;
}

std::vector<OscMessage> OscListItems(const std::vector<ListEntry>& items) {
    std::vector<OscMessage> out;
    out.reserve(items.size());
    for (const ListEntry& e : items) out.push_back(Make("/qsr/list/item", {e.value.path, e.name, e.value.text, e.min, e.max}));
    return out;
}

OscMessage OscListEnd(std::size_t count) { return Make("/qsr/list/end", {int32_t(count)}); }

// For a group command, each member named in r.limited gets a "limited" message. The group name
// from the reply is used when present, else the one the request gave.
std::vector<OscMessage> OscReplies(const Command& c, const Reply& r) {
    std::vector<OscMessage> out = UnitReplies(c, r);
    for (OscMessage& m : out) m = OscInUnit(std::move(m), r.unitName);
    if (!c.group.empty())
        for (const std::string& member : r.limited)
            out.push_back(Make("/qsr/group/" + (r.groupName.empty() ? c.group : r.groupName) + "/limited", {member}));
    return out;
}

namespace {

// Messages come in a fixed order: value, preset, unit, then any listing. The listing comes from
// the command's table entry, and an unknown kind lists nothing. Each list ends with an end message
// carrying its count, so a client sees completion even with zero items.
std::vector<OscMessage> UnitReplies(const Command& c, const Reply& r) {
    std::vector<OscMessage> out;
    if (r.value) out.push_back(OscValue(*r.value));
    if (r.preset) out.push_back(OscPreset(*r.preset));
    if (r.unit) out.push_back(OscUnit(*r.unit));
    const CommandEntry* entry = FindCommand(c.kind);
    const Listing listing = entry ? entry->listing : Listing::None;
    if (listing == Listing::Controls) {
        for (OscMessage& m : OscListItems(r.list)) out.push_back(std::move(m));
        out.push_back(OscListEnd(r.list.size()));
    }
    if (listing == Listing::Presets) {
        // The internal bank is listed first, then the card, each item tagged "i" or "c".
        for (int bank : {0, 1})
            for (const PresetEntry& p : bank == 0 ? r.internal : r.card)
                out.push_back(Make("/qsr/presets/item",
                                   {std::string(bank == 1 ? "c" : "i"), int32_t{p.preset}, p.name, int32_t{p.locked ? 1 : 0}}));
        out.push_back(Make("/qsr/presets/end", {int32_t(r.internal.size() + r.card.size())}));
    }
    if (listing == Listing::System) {
        for (const SystemUnitEntry& u : r.units)
            out.push_back(Make("/qsr/system/unit", {u.name, int32_t{u.number}, int32_t{u.linked ? 1 : 0},
                                                    int32_t{u.answering ? 1 : 0}, std::string(LockName(u.lock))}));
        for (const GroupState& g : r.groups) {
            std::string members;
            // Members are joined with commas: ["a", "b"] gives "a,b".
            for (const std::string& m : g.members) members += (members.empty() ? "" : ",") + m;
            out.push_back(Make("/qsr/system/group", {g.name, members, int32_t{g.mute ? 1 : 0}, static_cast<float>(g.trim)}));
        }
        // The end message carries both counts: units first, then groups.
        out.push_back(Make("/qsr/system/end", {int32_t(r.units.size()), int32_t(r.groups.size())}));
    }
    return out;
}

}  // namespace

// Strings are quoted and cut to 64 characters. The other types are formatted into a 48-byte
// buffer, which holds any %g or %d output.
std::string DescribeOsc(const OscMessage& m) {
    std::string s = m.address;
    for (const OscArg& a : m.args) {
        char buf[48];
        if (const auto* i = std::get_if<int32_t>(&a)) std::snprintf(buf, sizeof buf, " i %d", *i);
        else if (const auto* f = std::get_if<float>(&a)) std::snprintf(buf, sizeof buf, " f %g", double(*f));
        else if (const auto* d = std::get_if<double>(&a)) std::snprintf(buf, sizeof buf, " d %g", *d);
        else if (const auto* b = std::get_if<bool>(&a)) std::snprintf(buf, sizeof buf, " %s", *b ? "T" : "F");
        else {
            // Only the string alternative remains here, so std::get cannot throw.
            s += " s \"" + std::get<std::string>(a).substr(0, 64) + "\"";
            continue;
        }
        s += buf;
    }
    return s;
}

}  // namespace qsr::control
