/*
 * Copies a channel's settings group by group. A fixed table gives each CopyGroup a script name and
 * a caption. CopyGroupControls expands a group into the control indices (mcix) of a channel, and
 * CaptureChannel reads their values into a ChannelSettings. PasteChannel writes those values
 * through the model's edit gateway as Paste edits and settles them after each destination.
 * CopyChannel is a capture followed by a paste. ParseCopyOrder turns "FROM:TO[:GROUP]" text into a
 * CopyOrder and checks it against the same kind and group rules.
 */
#include "model/channel_copy.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "model/edit_gateway.h"
#include "model/model.h"

namespace qsr {

namespace {

// One row per group, found by the CopyGroup value used as an index.
struct GroupInfo {
    std::string_view name;
    std::string_view caption;
};
// Rows are in enum order: CopyGroupName indexes this array by the enum value, and
// CopyGroupFromName turns a row position back into the enum.
constexpr std::array<GroupInfo, kCopyGroupCount> kGroups = {{
    {"eq", "EQ bands"},
    {"dyn", "Dynamic EQ"},
    {"xover", "Crossover"},
    {"limiter", "Limiter"},
    {"delay", "Delay and phase"},
    {"gain", "Gain and mute"},
    {"all", "All"},
}};

// Byte-by-byte ASCII comparison; the cast to unsigned char keeps std::tolower away from negative
// char values, which it does not accept.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Appends first..last inclusive; adds nothing when last is below first.
void AddRange(std::vector<int>& v, int first, int last) {
    for (int c = first; c <= last; ++c) v.push_back(c);
}

}  // namespace

// No range check: g must be one of the seven enumerators.
std::string_view CopyGroupName(CopyGroup g) { return kGroups[static_cast<int>(g)].name; }
std::string_view CopyGroupCaption(CopyGroup g) { return kGroups[static_cast<int>(g)].caption; }

// Each row is tried by name, then by caption, and the first match wins, so both "EQ" and "eq
// bands" give EqBands.
std::optional<CopyGroup> CopyGroupFromName(std::string_view name) {
    for (int i = 0; i < kCopyGroupCount; ++i)
        if (EqualNoCase(name, kGroups[i].name) || EqualNoCase(name, kGroups[i].caption))
            return static_cast<CopyGroup>(i);
    return std::nullopt;
}

// Outputs have every group, inputs every group except Crossover and Limiter, and any other module
// none. All is true for inputs, so copying "all" from an input covers only the groups inputs have.
bool ChannelHasGroup(int modix, CopyGroup g) {
    if (IsOutputModix(modix)) return true;
    if (!IsInputModix(modix)) return false;
    return g != CopyGroup::Crossover && g != CopyGroup::Limiter;
}

std::vector<int> CopyGroupControls(int modix, CopyGroup g) {
    std::vector<int> v;
    if (!ChannelHasGroup(modix, g)) return v;
    const bool output = IsOutputModix(modix);
    switch (g) {
        // Takes every mcix from the first band's frequency to the last band's slope, so all band
        // parameters in that span are copied.
        case CopyGroup::EqBands:
            // The bands before the count of bands in use, so the count never
            // names a band that still holds the old values. The selected band
            // (control 8) is the page's state and stays as it is.
            AddRange(v, ctl::BandFreq(0), ctl::BandSlope(ctl::BandCount - 1));
            v.push_back(ctl::LastBand);
            v.push_back(ctl::EqOn);
            break;
        // Every mcix from Attack to DynEqdB inclusive.
        case CopyGroup::DynamicEq: AddRange(v, ctl::Attack, ctl::DynEqdB); break;
        case CopyGroup::Crossover:
            v = {ctl::HPType, ctl::HPFreq, ctl::LPType, ctl::LPFreq};
            break;
        case CopyGroup::Limiter: v = {ctl::LimOn, ctl::LimThres, ctl::LimRelease}; break;
        case CopyGroup::DelayPhase:
            v = {ctl::DelayOn, ctl::Delay};
            // Polarity, phase and short delay exist only on outputs.
            if (output) {
                v.push_back(ctl::Polarity);
                v.push_back(ctl::Phase);
                v.push_back(ctl::ShortDelay);
            }
            break;
        case CopyGroup::GainMute: v = {ctl::Gain, ctl::Mute}; break;
        // Recurses over groups 0..5; the loop stops before All itself. Each part is filtered by
        // ChannelHasGroup, so an input gets EQ, dynamic EQ, delay and gain, in enum order.
        case CopyGroup::All:
            for (int i = 0; i < kCopyGroupCount - 1; ++i) {
                const std::vector<int> part = CopyGroupControls(modix, static_cast<CopyGroup>(i));
                v.insert(v.end(), part.begin(), part.end());
            }
            break;
    }
    return v;
}

// Table position i gives modix i + 1: "A" is 1, "Sum" is 4, "1" is 5, "6" is 10. Anything else,
// including an empty name, gives nullopt.
std::optional<int> ChannelModixFromName(std::string_view name) {
    static constexpr std::array<std::string_view, 10> names = {"A", "B", "C", "Sum", "1", "2", "3", "4", "5", "6"};
    for (int i = 0; i < 10; ++i)
        if (EqualNoCase(name, names[i])) return i + 1;
    return std::nullopt;
}

// The reverse of ChannelModixFromName; an empty string for a modix that is not a channel.
std::string ChannelName(int modix) {
    static constexpr std::array<std::string_view, 10> names = {"A", "B", "C", "Sum", "1", "2", "3", "4", "5", "6"};
    return IsChannelModix(modix) ? std::string(names[modix - 1]) : std::string();
}

// Setup and spare match neither side, so they are never of the same kind as anything.
bool SameChannelKind(int a, int b) {
    return (IsInputModix(a) && IsInputModix(b)) || (IsOutputModix(a) && IsOutputModix(b));
}

std::optional<ChannelSettings> CaptureChannel(const Model& model, int from, CopyGroup g, std::string* error) {
    // Stores the reason only when the caller passed an error string.
    auto fail = [&](std::string why) -> std::optional<ChannelSettings> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!IsChannelModix(from)) return fail("the source is not an input or output");
    if (!ChannelHasGroup(from, g)) return fail("inputs have no " + std::string(CopyGroupCaption(g)) + " settings");
    ChannelSettings s;
    s.from = from;
    s.group = g;
    s.controls = CopyGroupControls(from, g);
    s.values.reserve(s.controls.size());
    // The values are taken now; a later paste sets these even if the source has changed since.
    for (int mcix : s.controls) s.values.push_back(model.value(from, mcix));
    return s;
}

CopyResult PasteChannel(Model& model, const ChannelSettings& settings, std::span<const int> to) {
    CopyResult r;
    // Settings with no controls or with mismatched control and value counts are refused before
    // anything is looked up.
    if (!IsChannelModix(settings.from) || settings.controls.size() != settings.values.size() ||
        settings.controls.empty()) {
        r.error = "nothing to paste";
        return r;
    }
    // Every destination is checked before any value is set, so one bad entry leaves the model
    // untouched. An empty list passes and, after the lock check, succeeds with nothing changed.
    for (int t : to) {
        if (!IsChannelModix(t)) {
            r.error = "the destination is not an input or output";
            return r;
        }
        if (!SameChannelKind(settings.from, t)) {
            r.error = "channel " + ChannelName(settings.from) + " and channel " + ChannelName(t) +
                      " are not of the same kind (inputs copy to inputs, outputs to outputs)";
            return r;
        }
    }
    // As for any edit under a lock: the unit refuses and says so.
    if (model.edits().LockRefuses(EditOrigin::Paste, model.control(settings.from, settings.controls.front()))) {
        r.error = "the unit is locked";
        return r;
    }
    const CopyGroup g = settings.group;
    for (int t : to) {
        Module& dest = *model.module(t);
        for (size_t i = 0; i < settings.controls.size(); ++i) {
            ModuleControl& c = dest.control(settings.controls[i]);
            // Unchanged values are skipped, so changedControls counts only real changes and no
            // needless edits are issued.
            if (c.value == settings.values[i]) continue;
            model.edits().Set(c, settings.values[i], EditOrigin::Paste);
            ++r.changedControls;
        }
        // The selected band stays the destination's own, but never past the
        // bands it now has in use.
        if ((g == CopyGroup::EqBands || g == CopyGroup::All) && dest.value(ctl::SelBand) > dest.value(ctl::LastBand))
            model.edits().Set(dest.control(ctl::SelBand), dest.value(ctl::LastBand), EditOrigin::Paste);
        // One destination after the other, as if the user had set each in
        // turn: its links and rings settle before the next one is set.
        model.ProcessChanges();
    }
    // ok is set only once every destination has been processed; the selected-band correction is
    // not counted in changedControls.
    r.ok = true;
    return r;
}

CopyResult CopyChannel(Model& model, int from, std::span<const int> to, CopyGroup g) {
    // The source is read first: links and rings may move it while pasting.
    CopyResult r;
    // A capture failure leaves its reason in r.error and ok false, and nothing is pasted.
    const std::optional<ChannelSettings> s = CaptureChannel(model, from, g, &r.error);
    if (!s) return r;
    return PasteChannel(model, *s, to);
}

std::optional<CopyOrder> ParseCopyOrder(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<CopyOrder> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Splits on every colon and keeps empty pieces: "1:2:eq:x" gives four parts and is refused,
    // and "1::eq" gives an empty TO name that fails as no channel.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return fail("not FROM:TO[:GROUP]");
    CopyOrder order;
    const auto from = ChannelModixFromName(parts[0]);
    if (!from) return fail("'" + std::string(parts[0]) + "' is no channel (A, B, C, Sum, 1..6)");
    order.from = *from;
    start = 0;
    // The TO list is split on commas. Each name is checked against the source's kind, and
    // duplicates are dropped in first-seen order: "1:2,3,2" gives to = {6, 7}.
    const std::string_view list = parts[1];
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string_view name =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto to = ChannelModixFromName(name);
        if (!to) return fail("'" + std::string(name) + "' is no channel (A, B, C, Sum, 1..6)");
        if (!SameChannelKind(order.from, *to))
            return fail("channel " + std::string(parts[0]) + " and channel " + std::string(name) +
                        " are not of the same kind (inputs copy to inputs, outputs to outputs)");
        if (std::find(order.to.begin(), order.to.end(), *to) == order.to.end()) order.to.push_back(*to);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Without a third part the group stays All.
    if (parts.size() == 3) {
        const auto g = CopyGroupFromName(parts[2]);
        if (!g) return fail("'" + std::string(parts[2]) + "' is no group (eq, dyn, xover, limiter, delay, gain, all)");
        order.group = *g;
    }
    // Checked once the group is known: "A:B:xover" fails because inputs have no crossover. The
    // source may be named among the destinations, as in "1:1".
    if (!ChannelHasGroup(order.from, order.group))
        return fail("inputs have no " + std::string(CopyGroupCaption(order.group)) + " settings");
    return order;
}

}  // namespace qsr
