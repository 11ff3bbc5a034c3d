#pragma once
// The current settings as readable text: one line per parameter (what
// `qsr-tool dump` prints) and the tables of the printable settings report.
// Both take every value's text from the control texts (control_text.h), so
// the report, the dump and the editor pages say the same.

#include <string>
#include <utility>
#include <vector>

#include "model/control_text.h"

namespace qsr {

class Model;
class Banks;

// One parameter of the model with its names and text.
struct ParameterLine {
    int modix = 0;
    int mcix = 0;
    int value = 0;
    std::string module;  // ModuleName
    std::string name;    // ControlName
    std::string text;    // ControlText
};

// Every control with a range (max > 0), module by module in control order.
std::vector<ParameterLine> ListParameters(const Model& model, const TextOptions& options = {});

// Whether a control is a setting a user sets on a page (not a selection
// mark, a selected band, a device word or a control without a meaning).
bool IsUserSetting(int modix, int mcix);
// The page group of a channel control ("Routing and crossover", "Level and
// delay", "EQ", "Dynamic EQ", "Limiter", "Phase, polarity and short delay")
// and the rank of that group in the order of the pages.
const char* ChannelGroupOf(int mcix);
int ChannelGroupRank(int mcix);

// A table of the report. A row of one cell is a subheading across the table.
struct ReportTable {
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// Where the settings come from, for the report's heading.
struct ReportSource {
    std::string unit;  // the device ("NAME (device 3)") or "Stand Alone Mode"
    std::string file;  // the set file, when the settings come from one
};

struct SettingsReport {
    std::string title;                                         // "QSR4800 Settings"
    std::vector<std::pair<std::string, std::string>> facts;    // unit, preset, configuration, input names...
    std::vector<ReportTable> tables;                           // setup, inputs, outputs
};

// The report of the model and banks: the facts of the heading, the setup
// table (parameter, value), the inputs table (parameter, A, B, C, Sum) and
// the outputs table (parameter, 1..6), grouped by page. EQ bands beyond a
// channel's last band in use show kNotInUse; bands no channel of the table
// uses are left out. Selection marks, the
// selected band and the device's internal words are left out: they are no
// settings.
extern const char* const kNotInUse;  // "–"
SettingsReport BuildSettingsReport(const Model& model, const Banks& banks, const ReportSource& source);

// The report as plain text, tables in aligned columns.
std::string SettingsReportText(const SettingsReport& report);

}  // namespace qsr
