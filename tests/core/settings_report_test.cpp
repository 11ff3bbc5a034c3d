// Report tables and parameter lines of the current settings.

#include "model/settings_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "model/banks.h"
#include "model/model.h"
#include "model/scales.h"

namespace qsr {
namespace {

// The cell of a table in the row named `row` and the column named `column`.
std::string Cell(const ReportTable& t, const std::string& row, const std::string& column) {
    // The column is looked up first; a missing column leaves col at the column count, and then no
    // full-width row can pass the col < r.size() test, so the result is "<missing>". Only rows as
    // wide as the header match, which keeps one-cell subheading rows out.
    std::size_t col = 0;
    while (col < t.columns.size() && t.columns[col] != column) ++col;
    for (const auto& r : t.rows)
        if (r.size() == t.columns.size() && r[0] == row && col < r.size()) return r[col];
    return "<missing>";
}

// An unknown title records a failure but returns a static empty table, so the reference stays
// valid and every Cell lookup on it yields "<missing>" while the test goes on.
const ReportTable& Table(const SettingsReport& r, const std::string& title) {
    for (const ReportTable& t : r.tables)
        if (t.title == title) return t;
    static const ReportTable none;
    ADD_FAILURE() << "no table " << title;
    return none;
}

struct Fixture {
    Model model;
    // banks is built from model, so model must stay declared before it.
    Banks banks{model};
    Fixture() {
        // A known set: a few values off their defaults.
        model.output(0).control(ctl::HPType).SetValue(8, REASON_MODEL);    // L-R 24
        model.output(0).control(ctl::HPFreq).SetValue(100, REASON_MODEL);
        model.output(5).control(ctl::Mute).SetValue(1, REASON_MODEL);
        model.input(2).control(ctl::BandGain(0)).SetValue(90, REASON_MODEL);  // -6 dB
        model.input(2).control(ctl::LastBand).SetValue(3, REASON_MODEL);      // bands 1..4 in use
        model.input(2).control(ctl::BandGain(3)).SetValue(200, REASON_MODEL);
        model.setup().control(setupctl::Temp).SetValue(5, REASON_MODEL);
        banks.SetInputName(0, "vocal mic");
        // Settles the pending changes before any report or parameter list is built from the model.
        model.ProcessChanges();
    }
};

TEST(SettingsReport, EverySettingIsInItsCellWithTheDumpText) {
    Fixture f;
    const SettingsReport r = BuildSettingsReport(f.model, f.banks, {"STAGE L (device 3)", "show.xpc"});
    const std::vector<ParameterLine> lines = ListParameters(f.model, {DelayDisplayMode(f.model, false)});
    ASSERT_FALSE(lines.empty());
    int found = 0;
    for (const ParameterLine& p : lines) {
        SCOPED_TRACE(p.module + " / " + p.name);
        // Parameters with these names, or names starting with these prefixes, never get a row in
        // the tables, so their cell must be missing.
        const bool skipped = p.name == "Selection" || p.name == "Selected EQ Band" ||
                             p.name.rfind("Device Word", 0) == 0 || p.name.rfind("Switch ", 0) == 0 ||
                             p.name.rfind("Control ", 0) == 0;
        std::string cell;
        // Setup parameters sit in one "Value" column; channel parameters sit in the column named
        // after their module. Lines of other modules are not checked.
        if (p.modix == kSetupModix)
            cell = Cell(Table(r, "Setup"), p.name, "Value");
        else if (IsInputModix(p.modix))
            cell = Cell(Table(r, "Inputs"), p.name, p.module);
        else if (IsOutputModix(p.modix))
            cell = Cell(Table(r, "Outputs"), p.name, p.module);
        else
            continue;
        // EQ bands beyond the channel's last band: "not in use", and left
        // out when no channel of the table uses them.
        const bool band = p.mcix >= ctl::BandFirst && p.mcix < ctl::BandName && p.modix != kSetupModix;
        // Integer division maps each control of a band to that band's index, e.g. BandFirst + 2 *
        // BandStride + 1 gives 2. Non-band controls get -1, which never exceeds tableLast.
        const int bandNo = band ? (p.mcix - ctl::BandFirst) / ctl::BandStride : -1;
        // The widest LastBand among the table's channels decides whether a band has a row at all.
        // Input C's LastBand of 3 keeps bands 0 to 3 (EQ 1 to 4) in the inputs table.
        int tableLast = 0;
        if (IsInputModix(p.modix))
            for (int i = 0; i < kInputCount; ++i) tableLast = std::max(tableLast, f.model.input(i).value(ctl::LastBand));
        else if (IsOutputModix(p.modix))
            for (int i = 0; i < kOutputCount; ++i) tableLast = std::max(tableLast, f.model.output(i).value(ctl::LastBand));
        // The missing check must come first: a band beyond every channel's last band has no row,
        // even though it is also beyond this channel's own last band.
        if (skipped || bandNo > tableLast) {
            EXPECT_EQ(cell, "<missing>");
        } else if (bandNo > f.model.modules[p.modix]->value(ctl::LastBand)) {
            EXPECT_EQ(cell, kNotInUse);
        } else {
            EXPECT_EQ(cell, p.text);
            ++found;
        }
    }
    // Guards against a pass in which nearly every cell came out missing or not in use.
    EXPECT_GT(found, 100);
    // Band 4 is in use on input C only; band 5 on no input.
    EXPECT_EQ(Cell(Table(r, "Inputs"), "EQ 4 Gain", "Input C"), ControlText(f.model, 3, ctl::BandGain(3), 200));
    EXPECT_EQ(Cell(Table(r, "Inputs"), "EQ 4 Gain", "Input A"), kNotInUse);
    EXPECT_EQ(Cell(Table(r, "Inputs"), "EQ 5 Gain", "Input C"), "<missing>");

    // The changed values read as the pages show them.
    EXPECT_EQ(Cell(Table(r, "Outputs"), "HP Type", "Output 1"), "L-R 24");
    // Output 2 keeps its default, so the expected text comes from ControlText rather than a fixed
    // string.
    EXPECT_EQ(Cell(Table(r, "Outputs"), "HP Type", "Output 2"), ControlText(f.model, 6, ctl::HPType, f.model.output(1).value(ctl::HPType)));
    EXPECT_EQ(Cell(Table(r, "Outputs"), "Mute", "Output 6"), "On");
    EXPECT_EQ(Cell(Table(r, "Inputs"), "EQ 1 Gain", "Input C"), ControlText(f.model, 3, ctl::BandGain(0), 90));
    EXPECT_NE(Cell(Table(r, "Inputs"), "EQ 1 Gain", "Input C"), Cell(Table(r, "Inputs"), "EQ 1 Gain", "Input A"));
}

TEST(SettingsReport, HeadingNamesUnitPresetConfigurationAndInputs) {
    Fixture f;
    f.banks.current.number = 11;
    f.banks.current.bank = kBankCard;
    f.banks.current.name = MakeNameField("LIVE    ");
    // A preset that is not edited shows no "edited" suffix in the heading.
    f.model.SetEdited(false);  // as just recalled
    const SettingsReport r = BuildSettingsReport(f.model, f.banks, {});
    // The facts are copied into a map for lookup by key; operator[] gives an empty string for a
    // missing key, so count is used to prove that no File fact exists when no file is given.
    std::map<std::string, std::string> facts(r.facts.begin(), r.facts.end());
    EXPECT_EQ(facts["Unit"], "Stand Alone Mode");
    EXPECT_EQ(facts.count("File"), 0u);
    // The stored number 11 is shown as 12, and the trailing blanks of the name are dropped.
    EXPECT_EQ(facts["Preset"], "Card 12 \"LIVE\"");
    f.model.SetEdited(true);
    f.banks.current.locked = true;
    const SettingsReport edited = BuildSettingsReport(f.model, f.banks, {"U", ""});
    // Checked by index: the unit comes first, and the preset line adds "(locked)" and then ",
    // edited".
    EXPECT_EQ(edited.facts[0], (std::pair<std::string, std::string>("Unit", "U")));
    EXPECT_EQ(edited.facts[1].second, "Card 12 \"LIVE\" (locked), edited");
    // These checks read the facts of the first report, not of the edited one.
    EXPECT_EQ(facts["Configuration"], std::string(EnumText(kOpModeTexts, f.model.OutputMode)));
    // "vocal mic" reads as upper case, cut to eight characters.
    EXPECT_EQ(facts["Input A"], "VOCAL MI");
    std::string sum = f.banks.InputName(3);
    while (!sum.empty() && (sum.back() == ' ' || sum.back() == '\0')) sum.pop_back();
    EXPECT_EQ(facts["Input Sum"], sum);
    EXPECT_FALSE(sum.empty());

    // Channel tables have a subheading per page group, in page order.
    std::vector<std::string> groups;
    // Rows with a single cell are the group subheadings.
    for (const auto& row : Table(r, "Outputs").rows)
        if (row.size() == 1) groups.push_back(row[0]);
    EXPECT_EQ(groups, (std::vector<std::string>{"Routing and crossover", "Level and delay", "EQ", "Dynamic EQ",
                                                "Limiter", "Phase, polarity and short delay"}));
}

TEST(SettingsReport, PlainTextAlignsTheColumns) {
    Fixture f;
    const std::string text = SettingsReportText(BuildSettingsReport(f.model, f.banks, {"STAGE L", ""}));
    // rfind with position 0 tests that the text starts with this heading.
    EXPECT_EQ(text.rfind("QSR4800 Settings\n\nUnit:", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("Input A:"), std::string::npos);
    // The value columns of the outputs table start at the same place.
    const std::size_t header = text.find("  Parameter", text.find("\nOutputs\n"));
    const std::size_t hp = text.find("  HP Type", header);
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(hp, std::string::npos);
    const std::string headerLine = text.substr(header, text.find('\n', header) - header);
    const std::string hpLine = text.substr(hp, text.find('\n', hp) - hp);
    // Aligned columns put the first output's value at the same offset as its column title.
    EXPECT_EQ(headerLine.find("Output 1"), hpLine.find("L-R 24")) << headerLine << "\n" << hpLine;
}

}  // namespace
}  // namespace qsr
