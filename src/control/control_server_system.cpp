// ControlServer: the routing of commands to the units of a system, the
// groups across units and the fades.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/control_paths.h"
#include "control/control_server.h"
#include "control/control_service.h"
#include "control/control_system.h"
#include "model/control_text.h"
#include "model/model.h"

namespace qsr::control {

namespace {

std::string TrimText(double db) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", db);
    std::string s = buf;
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s + " dB";
}

// A group's answer from its members': ok only when every member did it;
// otherwise the first failing member's code, naming that member.
void Conclude(Reply& r) {
    // With no failing member the reply is left exactly as it was. The error reads "unit/path:
    // error", or "unit: error" when the member result has no path.
    for (const MemberResult& m : r.members)
        if (!m.ok) {
            r.ok = false;
            r.code = m.code;
            r.error = m.unit + (m.path.empty() ? "" : "/" + m.path) + ": " + m.error;
            return;
        }
}

// Carries a member's reply (ok, code, error) under the name and path the group reports for it.
MemberResult ResultOf(const std::string& unit, std::string path, const Reply& r) {
    return MemberResult{unit, std::move(path), r.ok, r.code, r.error};
}

// Asks the service whether it would refuse a change now; the refusal, if any, is moved into
// `refusal` for the caller to pass on.
bool UnitTakesChanges(ControlService& s, Reply& refusal) {
    if (auto refused = s.RefuseChange()) {
        refusal = std::move(*refused);
        return false;
    }
    return true;
}

// False for a reply with no member results, so a group with no reachable members counts as done by
// none.
bool AnyMemberDid(const Reply& r) {
    return std::any_of(r.members.begin(), r.members.end(), [](const MemberResult& m) { return m.ok; });
}

}  // namespace

// A named request is looked up in the system first. A one-unit server also accepts the unit's own
// name, because `system` reports that name there. Unknown names are echoed cut to 64 characters.
// An unnamed request goes to the only unit; with none it is NoUnit, with several UnitRequired.
std::optional<std::size_t> ControlServer::UnitOf(const Command& c, Reply& refusal) const {
    if (!c.unit.empty()) {
        if (const auto u = system_.FindUnit(c.unit)) return u;
        // The plain one-unit server knows its unit by the unit's own name,
        // as `system` lists it.
        if (!system_.several() && system_.unitCount() == 1) {
            const std::string own = system_.unit(0).host->unit().name;
            if (!own.empty() && ControlSystem::SameName(own, c.unit)) return 0;
        }
        refusal = Reply::Error(ErrorCode::UnknownUnit, "Unknown unit " + c.unit.substr(0, 64));
        return std::nullopt;
    }
    if (system_.unitCount() == 1) return 0;
    if (system_.unitCount() == 0) refusal = Reply::Error(ErrorCode::NoUnit, kNoUnitText);
    else refusal = Reply::Error(ErrorCode::UnitRequired, kUnitRequiredText);
    return std::nullopt;
}

// The checks run in this order: a `system` request, then a group (any group name wins over the
// unit), then the named or only unit.
Reply ControlServer::Run(Client& c, const Command& cmd) {
    if (cmd.kind == CommandKind::System) return SystemReply();
    if (!cmd.group.empty()) return RunGroup(cmd);
    Reply refused;
    const auto u = UnitOf(cmd, refused);
    if (!u) return refused;
    Reply r = RunOnUnit(*u, cmd);
    // RunOnUnit has already marked earlier fades of this control as ended (a Fade command ends
    // them). The new fade is pushed after that and replaces them. It starts from the value the
    // unit's reply reports, and lasts the seconds rounded to ms (2.5 s gives 2500).
    if (r.ok && cmd.kind == CommandKind::Fade && cmd.seconds > 0 && r.value) {
        if (const auto a = FindControlPath(cmd.path)) {
            Fade f;
            f.unit = *u;
            f.modix = a->modix;
            f.mcix = a->mcix;
            f.from = r.value->number;
            f.to = *cmd.number;
            f.startMs = nowMs_;
            f.lengthMs = static_cast<int64_t>(std::llround(cmd.seconds * 1000.0));
            // The step after the command. StepFade compares it with the model to see whether
            // anyone else moved the control.
            f.lastRaw = system_.unit(*u).host->model().value(a->modix, a->mcix);
            fades_.push_back(f);
        }
    }
    // The answer names the unit only when the request did: by its system name with several units,
    // else by the unit's own name.
    if (!cmd.unit.empty()) r.unitName = system_.several() ? system_.unit(*u).name : system_.unit(*u).host->unit().name;
    NoteTouched(c, *u, cmd, r);
    return r;
}

// Fades are ended only by a command the unit carried out; a refused one leaves them running.
Reply ControlServer::RunOnUnit(std::size_t u, const Command& cmd) {
    Reply r = system_.unit(u).service->Execute(cmd);
    if (r.ok) EndFades(u, cmd);
    return r;
}

// The fades a command ends: those of the control it set, stepped or fades
// anew; a recall ends every fade on its unit, and the group fades that
// reach it.
void ControlServer::EndFades(std::size_t u, const Command& cmd) {
    // A recall marks every fade of unit u, and every group fade with any channel on u. Set, Step
    // and Fade mark only unit fades on the same unit, module and control. Group fades are left
    // alone, and other kinds end nothing.
    if (fades_.empty()) return;
    if (cmd.kind == CommandKind::Recall) {
        for (Fade& f : fades_) {
            if (!f.group) f.ended = f.ended || f.unit == u;
            else
                for (const auto& [unit, modix] : GroupChannels(*f.group)) f.ended = f.ended || unit == u;
        }
        return;
    }
    if (cmd.kind != CommandKind::Set && cmd.kind != CommandKind::Step && cmd.kind != CommandKind::Fade) return;
    const auto a = FindControlPath(cmd.path);
    if (!a) return;
    for (Fade& f : fades_)
        if (!f.group && f.unit == u && f.modix == a->modix && f.mcix == a->mcix) f.ended = true;
}

// Each unit is listed under its system name when there are several, else under the name the unit
// itself reports.
Reply ControlServer::SystemReply() {
    Reply r;
    for (std::size_t u = 0; u < system_.unitCount(); ++u) {
        const ControlSystem::Unit& unit = system_.unit(u);
        const UnitState state = unit.host->unit();
        r.units.push_back(SystemUnitEntry{system_.several() ? unit.name : state.name, unit.port, state.number,
                                          state.linked, state.answering, state.lock});
    }
    for (std::size_t g = 0; g < system_.groupCount(); ++g) r.groups.push_back(StateOfGroup(g));
    return r;
}

// Members whose unit the system cannot find are skipped. A member without a channel stands for
// every output module of its unit (kFirstOutputModix..kLastOutputModix). A named channel gives the
// module of its gain path; one that does not resolve adds nothing.
std::vector<std::pair<std::size_t, int>> ControlServer::GroupChannels(std::size_t g) const {
    std::vector<std::pair<std::size_t, int>> out;
    for (const GroupMember& m : system_.group(g).members) {
        const auto u = system_.FindUnit(m.unit);
        if (!u) continue;
        if (m.channel.empty()) {
            for (int modix = kFirstOutputModix; modix <= kLastOutputModix; ++modix) out.emplace_back(*u, modix);
        } else if (const auto a = FindControlPath(m.channel + "/gain")) {
            out.emplace_back(*u, a->modix);
        }
    }
    return out;
}

// The mute is the AND of every channel's mute control. The trim is the group's last taken trim, 0
// until trims_ reaches this group.
GroupState ControlServer::StateOfGroup(std::size_t g) {
    const ControlSystem::Group& group = system_.group(g);
    GroupState s;
    s.name = group.name;
    for (const GroupMember& m : group.members) s.members.push_back(m.channel.empty() ? m.unit : m.unit + "/" + m.channel);
    s.mute = true;
    for (const auto& [u, modix] : GroupChannels(g))
        s.mute = s.mute && system_.unit(u).host->model().value(modix, ctl::Mute) != 0;
    if (g < trims_.size()) s.trim = trims_[g].trim;
    return s;
}

// For a gain, the raw value is the trim in tenths of a dB: -3.5 gives -35.
ControlValue ControlServer::GroupValue(std::size_t g, bool mute) {
    const GroupState s = StateOfGroup(g);
    ControlValue v;
    v.path = "group/" + s.name + (mute ? "/mute" : "/gain");
    if (mute) {
        v.text = s.mute ? "On" : "Off";
        v.number = v.raw = s.mute ? 1 : 0;
    } else {
        v.text = TrimText(s.trim);
        v.number = s.trim;
        v.raw = static_cast<int>(std::lround(s.trim * 10));  // tenths of a dB
    }
    return v;
}

// An unknown group is answered with the UnknownUnit code, its name cut to 64 characters.
Reply ControlServer::RunGroup(const Command& cmd) {
    const auto g = system_.FindGroup(cmd.group);
    if (!g) return Reply::Error(ErrorCode::UnknownUnit, "Unknown group " + cmd.group.substr(0, 64));
    Reply r = RunGroupCommand(*g, cmd);
    r.groupName = system_.group(*g).name;
    return r;
}

// trims_ grows here to the system's group count, so SetGroupTrim and the fade below can index it.
// The path is compared case-insensitively but echoed as given in an unknown-path error.
Reply ControlServer::RunGroupCommand(std::size_t g, const Command& cmd) {
    const std::string& name = system_.group(g).name;
    if (trims_.size() < system_.groupCount()) trims_.resize(system_.groupCount());
    if (cmd.kind == CommandKind::Recall) return RecallGroup(g, cmd);
    std::string part = cmd.path;
    for (char& ch : part) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool mute = part == "mute", gain = part == "gain";
    const std::string path = "group/" + name + "/" + part;
    // Only mute and gain exist. A fade of mute is BadValue; anything else unknown is UnknownPath.
    if (!(mute || gain) || (cmd.kind == CommandKind::Fade && !gain))
        return Reply::Error(cmd.kind == CommandKind::Fade && mute ? ErrorCode::BadValue : ErrorCode::UnknownPath,
                            cmd.kind == CommandKind::Fade && mute ? path + ": only a gain fades"
                                                                  : "Unknown path group/" + cmd.group.substr(0, 64) + "/" +
                                                                        cmd.path.substr(0, 64));
    switch (cmd.kind) {
    case CommandKind::Get: {
        Reply r;
        r.value = GroupValue(g, mute);
        return r;
    }
    case CommandKind::Set: {
        if (mute) {
            std::optional<bool> on;
            // A number must be exactly 0 or 1 (else OutOfRange). Text accepts on/off/1/0 in any
            // case; anything else ends as BadValue.
            if (cmd.number && (*cmd.number == 0 || *cmd.number == 1)) on = *cmd.number == 1;
            else if (cmd.number) return Reply::Error(ErrorCode::OutOfRange, path + ": value out of range (0 .. 1)");
            else if (cmd.text) {
                std::string t = *cmd.text;
                for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (t == "on" || t == "1") on = true;
                if (t == "off" || t == "0") on = false;
            }
            if (!on) return Reply::Error(ErrorCode::BadValue, path + ": the value is On or Off (1 or 0)");
            return SetGroupMute(g, *on);
        }
        // A truth value is not taken as a trim, even when it carries a number. Text goes through
        // NumberOfText. NaN and infinities fail the range check.
        std::optional<double> db = cmd.truth ? std::nullopt : cmd.number;
        if (!db && cmd.text) db = NumberOfText(*cmd.text);
        if (!db) return Reply::Error(ErrorCode::BadValue, path + ": the value is a trim in dB");
        if (!std::isfinite(*db) || *db < ControlSystem::kTrimMin || *db > ControlSystem::kTrimMax)
            return Reply::Error(ErrorCode::OutOfRange, path + ": value out of range (-60 dB .. 20 dB)");
        return SetGroupTrimEndingFades(g, *db);
    }
    case CommandKind::Fade: {
        if (cmd.truth) return Reply::Error(ErrorCode::BadValue, path + ": the target is a trim in dB");
        if (!cmd.number || !std::isfinite(*cmd.number) || *cmd.number < ControlSystem::kTrimMin ||
            *cmd.number > ControlSystem::kTrimMax)
            return Reply::Error(ErrorCode::OutOfRange, path + ": value out of range (-60 dB .. 20 dB)");
        // Written negated so that a NaN count of seconds is refused too. Zero seconds sets the
        // trim at once.
        if (!(cmd.seconds >= 0 && cmd.seconds <= kMaxFadeSeconds))
            return Reply::Error(ErrorCode::OutOfRange, path + ": seconds is 0..600");
        if (cmd.seconds == 0) return SetGroupTrimEndingFades(g, *cmd.number);
        // A fade starts only when every member's unit takes changes (linked,
        // answering, unlocked); a refused one leaves a running fade running.
        for (const auto& [u, modix] : GroupChannels(g)) {
            Reply refused;
            if (!UnitTakesChanges(*system_.unit(u).service, refused)) {
                refused.error = system_.unit(u).name + ": " + refused.error;
                return refused;
            }
        }
        // Any running group fade is ended before the new one is pushed, so the new fade is not
        // marked with it. The new fade starts from the group's current trim.
        EndGroupFades(g);
        Fade f;
        f.group = g;
        f.from = trims_[g].trim;
        f.to = *cmd.number;
        f.startMs = nowMs_;
        f.lengthMs = static_cast<int64_t>(std::llround(cmd.seconds * 1000.0));
        fades_.push_back(f);
        Reply r;
        r.value = GroupValue(g, false);
        return r;
    }
    default:
        return Reply::Error(ErrorCode::UnknownPath, "Unknown path " + path + " for this command");
    }
}

// A whole-unit member gets MuteAll or UnmuteAll and is reported under that command's JSON name. A
// channel member gets a Set of its mute. Members whose unit is not found are skipped without a
// result.
Reply ControlServer::SetGroupMute(std::size_t g, bool mute) {
    Reply r;
    for (const GroupMember& m : system_.group(g).members) {
        const auto u = system_.FindUnit(m.unit);
        if (!u) continue;
        Command c;
        if (m.channel.empty()) {
            c.kind = mute ? CommandKind::MuteAll : CommandKind::UnmuteAll;
        } else {
            c.kind = CommandKind::Set;
            c.path = m.channel + "/mute";
            c.number = mute ? 1 : 0;
        }
        r.members.push_back(ResultOf(m.unit, m.channel.empty() ? FindCommand(c.kind)->json : c.path, RunOnUnit(*u, c)));
    }
    Conclude(r);
    r.value = GroupValue(g, true);
    return r;
}

// A set of the trim ends the group's fade only when some member took it.
Reply ControlServer::SetGroupTrimEndingFades(std::size_t g, double trim) {
    // Used by commands; a fade's own steps call SetGroupTrim directly so as not to end themselves.
    Reply r = SetGroupTrim(g, trim);
    if (AnyMemberDid(r)) EndGroupFades(g);
    return r;
}

// The trim is what the members did: each member moves by the difference
// from the trim it took last; the group's trim changes when any member took
// the new one, and a trim refused by every member changes nothing.
Reply ControlServer::SetGroupTrim(std::size_t g, double trim) {
    // Example: a member at -2 dB whose gain tops at 0 dB, with a trim going 0 → +6, targets +4, is
    // clamped to 0 and listed as limited. It remembers +4 and the step at 0. With trim +6 → 0 it
    // starts from +4 again, since its step is unchanged, and lands back at -2. A fresh entry holds
    // step -1 and so normally starts from the member's current value.
    Reply r;
    GroupTrim& state = trims_[g];
    for (const auto& [u, modix] : GroupChannels(g)) {
        ControlService& service = *system_.unit(u).service;
        Model& model = service.host().model();
        const std::string path = ControlPath(modix, ctl::Gain);
        const std::string& unitName = system_.unit(u).name;
        const int raw = model.value(modix, ctl::Gain);
        GroupTrim::Wanted& wanted = state.wanted[{u, modix}];
        // A member someone else moved since the trim set it starts from where it is.
        const double base = wanted.raw == raw ? wanted.db : service.ValueOf(modix, ctl::Gain).number;
        const double target = base + (trim - wanted.trim);
        const auto range = ControlRange(model, modix, ctl::Gain);
        double lo = target, hi = target;
        if (range) {
            lo = std::min(range->lo, range->hi);
            hi = std::max(range->lo, range->hi);
        }
        const double clamped = std::clamp(target, lo, hi);
        Command set;
        set.kind = CommandKind::Set;
        set.path = path;
        set.number = clamped;
        const Reply done = RunOnUnit(u, set);
        r.members.push_back(ResultOf(unitName, path, done));
        // A member that refused keeps its old wanted entry, so its last trim stays behind and the
        // next trim moves it by the whole difference.
        if (!done.ok) continue;
        if (clamped != target) r.limited.push_back(unitName + "/" + ChannelPath(modix));
        wanted = {target, model.value(modix, ctl::Gain), trim};
    }
    // Conclude may still mark the reply failed while the trim moves, because some members took it.
    if (AnyMemberDid(r)) state.trim = trim;
    Conclude(r);
    r.value = GroupValue(g, false);
    return r;
}

// Group and unit are cleared so each member unit runs the recall as its own. Each unit is recalled
// once, even when several members name channels on it, and is reported under the first such
// member's name.
Reply ControlServer::RecallGroup(std::size_t g, const Command& cmd) {
    Reply r;
    std::vector<std::size_t> done;
    Command recall = cmd;
    recall.group.clear();
    recall.unit.clear();
    for (const GroupMember& m : system_.group(g).members) {
        const auto u = system_.FindUnit(m.unit);
        if (!u || std::find(done.begin(), done.end(), *u) != done.end()) continue;
        done.push_back(*u);
        r.members.push_back(ResultOf(m.unit, "recall", RunOnUnit(*u, recall)));
    }
    Conclude(r);
    return r;
}

// Only marks: the fades are erased by StepFades. A unit fade has no group and never matches.
void ControlServer::EndGroupFades(std::size_t g) {
    for (Fade& f : fades_)
        if (f.group == g) f.ended = true;
}

void ControlServer::StepFades() {
    // A step may end other fades (a group's trim ends its members' own): they
    // are marked, and go after the pass. Fades started meanwhile wait a tick.
    const std::size_t n = fades_.size();
    // Fades already marked by a command this tick are skipped, not stepped.
    for (std::size_t i = 0; i < n; ++i)
        if (!fades_[i].ended && StepFade(fades_[i])) fades_[i].ended = true;
    std::erase_if(fades_, [](const Fade& f) { return f.ended; });
}

// One edit toward the target, where the time says the fade should be; the
// last at the target. A fade whose unit stopped taking changes, or whose
// control someone else moved, ends where it is.
bool ControlServer::StepFade(Fade& f) {
    // part is the elapsed share of the length, clamped to 0..1. Example: started at 1000 ms, 2000
    // ms long, now 2000: part 0.5, and from -20 to 0 gives -10. A zero length goes straight to the
    // target.
    const double part =
        f.lengthMs <= 0 ? 1.0 : std::clamp(static_cast<double>(nowMs_ - f.startMs) / static_cast<double>(f.lengthMs), 0.0, 1.0);
    const double value = part >= 1.0 ? f.to : f.from + (f.to - f.from) * part;
    if (f.group) {
        // A member that stopped taking changes (lost, locked) ends the fade
        // where it is, before anyone moves further.
        for (const auto& [u, modix] : GroupChannels(*f.group)) {
            Reply refused;
            if (!UnitTakesChanges(*system_.unit(u).service, refused)) return true;
        }
        // This goes through RunOnUnit, so each member gain set also ends that unit's own fade on
        // it. Any member failing makes the reply not ok and ends the fade.
        if (!SetGroupTrim(*f.group, value).ok) return true;
        return part >= 1.0;
    }
    ControlService& service = *system_.unit(f.unit).service;
    Model& model = service.host().model();
    Reply refused;
    if (!UnitTakesChanges(service, refused)) return true;
    // The step differs from the one this fade left, so something else set the control.
    if (model.value(f.modix, f.mcix) != f.lastRaw) return true;
    Command set;
    set.kind = CommandKind::Set;
    set.path = ControlPath(f.modix, f.mcix);
    set.number = value;
    // Execute rather than RunOnUnit, so this fade's own set does not end it through EndFades.
    if (!service.Execute(set).ok) return true;
    f.lastRaw = model.value(f.modix, f.mcix);
    return part >= 1.0;
}

}  // namespace qsr::control
