// Readable texts of the current settings: parameter lines and report tables.

#include "model/settings_report.h"

#include <algorithm>

#include "model/banks.h"
#include "model/model.h"
#include "model/scales.h"
#include "model/snapshot.h"

namespace qsr {

const char* const kNotInUse = "\xE2\x80\x93";  // an en dash

// Walks every module in model order and each control in index order, producing one line per
// control that has steps.
std::vector<ParameterLine> ListParameters(const Model& model, const TextOptions& options) {
    std::vector<ParameterLine> out;
    for (const auto& mod : model.modules) {
        for (int c = 0; c < mod->count; ++c) {
            const ModuleControl& ctl = mod->control(c);
            // A control whose max is 0 has no steps and is left out of the list.
            if (ctl.max == 0) continue;
            out.push_back({mod->modix, c, ctl.value, ModuleName(mod->modix), ControlName(mod->modix, c),
                           ControlText(model, mod->modix, c, ctl.value, options)});
        }
    }
    return out;
}

namespace {

// Strips trailing spaces and NUL bytes, for example "Main  \0\0" becomes "Main"; an all-blank name
// becomes empty.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Whether a control is a setting a user sets on a page.
bool IsSetting(int modix, int mcix) {
    // Selector controls are never settings, and SelBand counts as one only on the setup module.
    if (mcix == ctl::Select) return false;
    if (modix != kSetupModix && mcix == ctl::SelBand) return false;
    const std::string name = ControlName(modix, mcix);
    // rfind(prefix, 0) == 0 is a prefix test, so any control whose name starts with "Control ",
    // "Switch " or "Device Word " is excluded.
    return name.rfind("Control ", 0) != 0 && name.rfind("Switch ", 0) != 0 && name.rfind("Device Word ", 0) != 0;
}

// The page group a channel control belongs to.
const char* GroupOf(int mcix) {
    // The ranges are tested in order and the first match wins; any control outside all of them
    // falls into the last group.
    if (mcix >= ctl::Gain && mcix <= ctl::Delay) return "Level and delay";
    if (mcix == ctl::EqOn || mcix == ctl::LastBand || (mcix >= ctl::BandFirst && mcix < ctl::BandName)) return "EQ";
    if (mcix >= ctl::Attack && mcix <= ctl::DynEqdB) return "Dynamic EQ";
    if (mcix >= ctl::BandName && mcix <= ctl::LPFreq) return "Routing and crossover";
    if (mcix >= ctl::LimOn && mcix <= ctl::LimRelease) return "Limiter";
    return "Phase, polarity and short delay";
}

// The order of the groups in the channel tables.
int GroupRank(const char* group) {
    // Compares group texts by content; an unknown group gets rank 6 and sorts after all known
    // groups.
    static const char* const kOrder[] = {"Routing and crossover", "Level and delay", "EQ", "Dynamic EQ",
                                         "Limiter", "Phase, polarity and short delay"};
    for (int i = 0; i < 6; ++i)
        if (std::string_view(kOrder[i]) == group) return i;
    return 6;
}

// A table of channel modules side by side: one row per setting, one column
// per module, subheadings per page group.
ReportTable ChannelTable(const Model& model, const std::string& title, int firstModix, int count,
                         std::vector<std::string> columns, const TextOptions& options) {
    ReportTable t;
    t.title = title;
    t.columns = std::move(columns);
    // The row set comes from the first module of the table alone, and every column reads the same
    // mcix from its own module.
    const Module& first = *model.modules[firstModix];
    std::vector<int> controls;
    for (int c = 0; c < first.count; ++c)
        if (first.control(c).max > 0 && IsSetting(firstModix, c)) controls.push_back(c);
    // stable_sort keeps control index order inside each group, and since GroupOf maps each control
    // to one group, each group forms one run.
    std::stable_sort(controls.begin(), controls.end(),
                     [](int a, int b) { return GroupRank(GroupOf(a)) < GroupRank(GroupOf(b)); });
    // EQ bands beyond a channel's last band are not in use: their cells say
    // so, and bands no channel of the table uses are left out, as on the EQ page.
    auto bandOf = [](int c) {
        // For example c = BandFirst + 2 * BandStride + 1 gives band 2; a non-band control gives
        // -1, which is never above lastUsed, so it is never skipped.
        return c >= ctl::BandFirst && c < ctl::BandFirst + ctl::BandCount * ctl::BandStride
                   ? (c - ctl::BandFirst) / ctl::BandStride
                   : -1;
    };
    // Starts at 0, so band 0 rows are always kept; lastUsed ends as the highest LastBand among the
    // table's modules.
    int lastUsed = 0;
    for (int k = 0; k < count; ++k) lastUsed = std::max(lastUsed, model.modules[firstModix + k]->value(ctl::LastBand));
    const char* group = nullptr;
    for (int c : controls) {
        // A band beyond the last band of every column is left out entirely.
        if (bandOf(c) > lastUsed) continue;
        if (group == nullptr || std::string_view(group) != GroupOf(c)) {
            group = GroupOf(c);
            // A one-cell row is a subheading; SettingsReportText prints it without column layout.
            t.rows.push_back({group});
        }
        std::vector<std::string> row{ControlName(firstModix, c)};
        for (int k = 0; k < count; ++k) {
            const Module& m = *model.modules[firstModix + k];
            // A band past this module's own last band shows kNotInUse instead of a value.
            if (bandOf(c) > m.value(ctl::LastBand))
                row.push_back(kNotInUse);
            else
                row.push_back(ControlText(model, firstModix + k, c, m.value(c), options));
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

}  // namespace

bool IsUserSetting(int modix, int mcix) { return IsSetting(modix, mcix); }
const char* ChannelGroupOf(int mcix) { return GroupOf(mcix); }
int ChannelGroupRank(int mcix) { return GroupRank(GroupOf(mcix)); }

SettingsReport BuildSettingsReport(const Model& model, const Banks& banks, const ReportSource& source) {
    SettingsReport r;
    r.title = "QSR4800 Settings";
    const TextOptions options{DelayDisplayMode(model, false)};
    // An empty unit name is reported as "Stand Alone Mode".
    r.facts.emplace_back("Unit", source.unit.empty() ? std::string("Stand Alone Mode") : source.unit);
    if (!source.file.empty()) r.facts.emplace_back("File", source.file);
    const CurrentPreset& cur = banks.current;
    // The preset number is shown from 1: bank Internal, number 0 and name "Main  " give Internal 1
    // "Main".
    std::string preset = std::string(cur.bank == kBankCard ? "Card" : "Internal") + " " +
                         std::to_string(cur.number + 1) + " \"" + TrimRight(NameFieldText(cur.name)) + "\"";
    if (cur.locked) preset += " (locked)";
    // Marked edited when the model reports an edit or EditedFromFile is set.
    if (model.edited() || model.EditedFromFile) preset += ", edited";
    r.facts.emplace_back("Preset", preset);
    r.facts.emplace_back("Configuration", std::string(EnumText(kOpModeTexts, model.OutputMode)));
    static const char* const kInputs[] = {"A", "B", "C", "Sum"};
    for (int i = 0; i < kInputNameCount; ++i)
        r.facts.emplace_back(std::string("Input ") + kInputs[i], TrimRight(banks.InputName(i)));

    ReportTable setup;
    setup.title = "Setup";
    setup.columns = {"Parameter", "Value"};
    const Module& s = model.setup();
    for (int c = 0; c < s.count; ++c)
        if (s.control(c).max > 0 && IsSetting(kSetupModix, c))
            setup.rows.push_back({ControlName(kSetupModix, c), ControlText(model, kSetupModix, c, s.value(c), options)});
    // The Setup table has no subheadings; the Inputs and Outputs tables follow it in that order.
    r.tables.push_back(std::move(setup));

    std::vector<std::string> inCols{"Parameter"};
    for (int i = 0; i < kInputCount; ++i) inCols.push_back(ModuleName(kInputAModix + i));
    r.tables.push_back(ChannelTable(model, "Inputs", kInputAModix, kInputCount, inCols, options));
    std::vector<std::string> outCols{"Parameter"};
    for (int i = 0; i < kOutputCount; ++i) outCols.push_back(ModuleName(kFirstOutputModix + i));
    r.tables.push_back(ChannelTable(model, "Outputs", kFirstOutputModix, kOutputCount, outCols, options));
    return r;
}

namespace {
std::size_t Chars(const std::string& s) {
    std::size_t n = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so kNotInUse, three
    // bytes long, counts as one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}
std::string Padded(const std::string& s, std::size_t width) {
    const std::size_t n = Chars(s);
    // Strings already at or over the width are returned unchanged, never cut.
    return n < width ? s + std::string(width - n, ' ') : s;
}
}  // namespace

std::string SettingsReportText(const SettingsReport& report) {
    std::string out = report.title + "\n\n";
    std::size_t key = 0;
    // The fact keys are aligned to the longest key plus colon and space: "Configuration" has 13
    // characters, so every key is padded to 15.
    for (const auto& [k, v] : report.facts) key = std::max(key, Chars(k));
    for (const auto& [k, v] : report.facts) out += Padded(k + ":", key + 2) + v + "\n";
    for (const ReportTable& t : report.tables) {
        out += "\n" + t.title + "\n";
        std::vector<std::size_t> width(t.columns.size(), 0);
        for (std::size_t i = 0; i < t.columns.size(); ++i) width[i] = Chars(t.columns[i]);
        // One-cell subheading rows do not widen any column, and cells beyond the column count do
        // not set widths.
        for (const auto& row : t.rows)
            if (row.size() > 1)
                for (std::size_t i = 0; i < row.size() && i < width.size(); ++i)
                    width[i] = std::max(width[i], Chars(row[i]));
        auto line = [&](const std::vector<std::string>& cells) {
            std::string l;
            for (std::size_t i = 0; i < cells.size(); ++i)
                l += (i + 1 < cells.size() ? Padded(cells[i], width[i] + 2) : cells[i]);
            out += "  " + l + "\n";
        };
        line(t.columns);
        for (const auto& row : t.rows) {
            // Subheadings are indented by one space, table lines by two, so headings stand out to
            // the left.
            if (row.size() == 1)
                out += " " + row[0] + "\n";
            else
                line(row);
        }
    }
    return out;
}

}  // namespace qsr
