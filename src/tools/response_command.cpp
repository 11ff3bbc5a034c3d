// qsr-tool response: the curves the editor's graphs draw for a set file, at
// the graphs' 390 frequencies, for plotting and documentation.
//
//   response SET.xpc [--output N | --channel K] [--csv]
//
// For every output (or the one chosen): the EQ (summed band curves of the
// bands in use, as the EQ page sums them), the crossover, and their sum as
// the Display page draws it (the EQ counts only while it is switched on),
// each in dB, with the pixel rows of the three graphs. An input (--channel
// A, B, C or Sum) has an EQ only. The numbers come from the same cached
// curves the pages paint.
//
// Bad files print the editor's error text and exit with 1; wrong usage exits
// with 2.

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editors/response.h"
#include "files/chunks.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/scales.h"
#include "sync/transfer.h"
#include "tools/commands.h"

namespace qsr::tool {

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

const char* const kChannelNames[10] = {"A", "B", "C", "Sum", "1", "2", "3", "4", "5", "6"};

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// "A", "b", "Sum", "1".."6" to a channel module (modix 1..10); 0 when unknown.
int ChannelModix(const QString& text) {
    const QString t = text.trimmed();
    for (int c = 0; c < 10; ++c)
        if (t.compare(QString::fromLatin1(kChannelNames[c]), Qt::CaseInsensitive) == 0) return c + 1;
    return 0;
}

double Decibels(float magnitude) {
    if (!(magnitude > 0.0f)) return -200.0;
    return std::max(-200.0, 20.0 * std::log10(static_cast<double>(magnitude)));
}

std::string Describe(const Model& model, int modix) {
    const Module& m = *model.module(modix);
    const bool output = IsOutputModix(modix);
    std::string s = output ? "Output " : "Input ";
    s += kChannelNames[modix - 1];
    if (output) s += std::string(" (source ") + std::string(EnumText(kSourceTexts, m.value(ctl::Source))) + ")";
    s += m.value(ctl::EqOn) ? ": EQ on" : ": EQ off";
    s += ", " + std::to_string(std::clamp(m.value(ctl::LastBand), 0, 8) + 1) + " band(s)";
    if (output) {
        s += "; HP " + std::string(EnumText(kHighPassTypeTexts, m.value(ctl::HPType))) + " " +
             FrequencyText(m.value(ctl::HPFreq));
        s += ", LP " + std::string(TrimText(EnumText(kLowPassTypeTexts, m.value(ctl::LPType)))) + " " +
             FrequencyText(m.value(ctl::LPFreq));
    }
    return s;
}

void PrintChannel(Model& model, ResponseCache& cache, int modix, bool csv, bool first) {
    const Module& m = *model.module(modix);
    const bool output = IsOutputModix(modix);
    const BandCurves& bands = cache.Bands(m);
    GraphRows eqRows{};
    SummedEqRows(bands.InUse(), eqRows);
    GraphRows xoRows{};
    GraphRows displayRows{};
    DisplayGraphRows display;
    if (output) {
        cache.CrossoverRows(m, xoRows);
        cache.DisplayRows(model, display);
        displayRows = display.rows[static_cast<size_t>(modix - kFirstOutputModix)];
    }
    const CrossoverSettings xo = OutputCrossover(m);
    const float lpFreq = FrequencyScale::ToValue(xo.lpFreqIndex);
    const float hpFreq = FrequencyScale::ToValue(xo.hpFreqIndex);
    const bool eqOn = m.value(ctl::EqOn) != 0;
    const auto& axis = GraphFreq();

    if (csv) {
        if (first) std::printf("channel,column,frequency_hz,eq_db,crossover_db,sum_db,eq_row,crossover_row,display_row\n");
    } else {
        if (!first) std::printf("\n");
        std::printf("%s\n", Describe(model, modix).c_str());
        std::printf("%6s %12s %8s %12s %8s %6s %13s %11s\n", "column", "frequency_hz", "eq_db", "crossover_db",
                    "sum_db", "eq_row", "crossover_row", "display_row");
    }
    for (int i = 0; i < kGraphColumns; ++i) {
        // The EQ graph's sum: band by band in single precision.
        float eq = 0.0f;
        for (const GraphCurve& c : bands.InUse()) eq = static_cast<float>(static_cast<double>(eq) + c[static_cast<size_t>(i)]);
        const size_t col = static_cast<size_t>(i);
        if (output) {
            const double xoDb = Decibels(CrossoverMagnitude(xo.lpType, lpFreq, xo.hpType, hpFreq, axis[col]));
            const double sum = (eqOn ? eq : 0.0) + xoDb;
            if (csv)
                std::printf("%s,%d,%.1f,%.2f,%.2f,%.2f,%d,%d,%d\n", kChannelNames[modix - 1], i, axis[col], eq, xoDb, sum,
                            eqRows[col], xoRows[col], displayRows[col]);
            else
                std::printf("%6d %12.1f %8.2f %12.2f %8.2f %6d %13d %11d\n", i, axis[col], eq, xoDb, sum, eqRows[col],
                            xoRows[col], displayRows[col]);
        } else {
            if (csv)
                std::printf("%s,%d,%.1f,%.2f,,%.2f,%d,,\n", kChannelNames[modix - 1], i, axis[col], eq, eqOn ? eq : 0.0,
                            eqRows[col]);
            else
                std::printf("%6d %12.1f %8.2f %12s %8.2f %6d %13s %11s\n", i, axis[col], eq, "-", eqOn ? eq : 0.0,
                            eqRows[col], "-", "-");
        }
    }
}

int Response(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Prints the curves the editor's graphs draw for a set file (EQ, crossover and their sum, in dB, with the "
        "graphs' pixel rows) at the graphs' 390 frequencies.");
    parser.addPositionalArgument("SET", "The set file (*.xpc).");
    QCommandLineOption outputOption("output", "Only output N (1..6).", "N");
    QCommandLineOption channelOption("channel", "Only channel K: A, B, C, Sum or 1..6.", "K");
    QCommandLineOption csvOption("csv", "Comma-separated values with one header line.");
    parser.addOption(outputOption);
    parser.addOption(channelOption);
    parser.addOption(csvOption);
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool response: %s\n", Local(parser.errorText()).c_str());
        return kExitUsage;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qsr-tool response: exactly one set file is needed\n");
        return kExitUsage;
    }
    if (parser.isSet(outputOption) && parser.isSet(channelOption)) {
        std::fprintf(stderr, "qsr-tool response: give --output or --channel, not both\n");
        return kExitUsage;
    }
    std::vector<int> channels;
    if (parser.isSet(outputOption)) {
        bool ok = false;
        const int n = parser.value(outputOption).trimmed().toInt(&ok);
        if (!ok || n < 1 || n > kOutputCount) {
            std::fprintf(stderr, "qsr-tool response: --output takes 1..6, not '%s'\n",
                         Local(parser.value(outputOption)).c_str());
            return kExitUsage;
        }
        channels.push_back(kFirstOutputModix + n - 1);
    } else if (parser.isSet(channelOption)) {
        const int modix = ChannelModix(parser.value(channelOption));
        if (modix == 0) {
            std::fprintf(stderr, "qsr-tool response: --channel takes A, B, C, Sum or 1..6, not '%s'\n",
                         Local(parser.value(channelOption)).c_str());
            return kExitUsage;
        }
        channels.push_back(modix);
    } else {
        for (int o = 0; o < kOutputCount; ++o) channels.push_back(kFirstOutputModix + o);
    }

    const std::string path = Local(parser.positionalArguments()[0]);
    Model model;
    Banks banks(model);
    const int err = LoadSetFile(banks, path, kTargetNoSync);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-tool response: %s: %s\n", path.c_str(), FileErrorText(0, err, 0).c_str());
        return kExitFile;
    }
    // What the editor shows after a load: the links and rings have done their work.
    model.ProcessChanges();

    ResponseCache cache;
    const bool csv = parser.isSet(csvOption);
    for (size_t k = 0; k < channels.size(); ++k) PrintChannel(model, cache, channels[k], csv, k == 0);
    return 0;
}

CommandRegistration regResponse("response",
                                "response SET.xpc [--output N | --channel K] [--csv]  the graphs' curves of a set",
                                &Response);

}  // namespace

}  // namespace qsr::tool
