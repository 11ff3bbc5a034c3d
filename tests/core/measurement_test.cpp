// Measured responses: reading export files, and the overlay curves.

#include "editors/measurement.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/scales.h"

namespace qsr {
namespace {

// One expected point of a read file: frequency in Hz, level in dB and phase, where phase is
// expected as 0 whenever the file yields no phase.
struct Pt {
    double f, db, ph;
};

struct GoodCase {
    const char* what;
    std::string text;
    std::vector<Pt> points;
    // False when the phase column is absent or not present on every line: in the old Mac case the
    // second line has no third value, so phase is dropped for all lines and each reads as 0.
    bool hasPhase;
};

TEST(ReadMeasurement, ReadsTheCommonExportForms) {
    // Lines that do not parse as numbers before the data, such as "Freq SPL Phase" or "Sample
    // rate: 48000", are skipped; a fourth numeric column is ignored while the first three are
    // still read.
    const GoodCase cases[] = {
        {"comma separated with comments", "* Measurement data\n* Freq(Hz), SPL(dB), Phase(degrees)\n"
                                          "20.0, 80.5, -12.0\n1000, 85, 3.5\n20000,79.25,170\n",
         {{20, 80.5, -12}, {1000, 85, 3.5}, {20000, 79.25, 170}}, true},
        {"space separated, no phase, hash comments", "# level only\n  100   -3.0\n200 -6e0\n\n400 +1.5\n",
         {{100, -3, 0}, {200, -6, 0}, {400, 1.5, 0}}, false},
        {"tabs with decimal commas", "100,5\t-3,25\t45,0\r\n1000\t2,5\t-10\r\n",
         {{100.5, -3.25, 45}, {1000, 2.5, -10}}, true},
        {"spaces with decimal commas", "100,5 -3,2\n200,5   -4\n", {{100.5, -3.2, 0}, {200.5, -4, 0}}, false},
        {"semicolons with decimal commas", "Frequency [Hz];Magnitude [dB];Phase [deg]\n50;1,5;10\n60;2;20,5\n",
         {{50, 1.5, 10}, {60, 2, 20.5}}, true},
        {"text header lines and a byte order mark", "\xEF\xBB\xBFSample rate: 48000\nFreq SPL Phase\n"
                                                    "10 1 2 0.99\n20 3 4 0.98\n",
         {{10, 1, 2}, {20, 3, 4}}, true},
        {"separators at the line ends", "100,-3,\n200,-4,\n", {{100, -3, 0}, {200, -4, 0}}, false},
        {"old Mac line ends and a mixed phase column", "10 1 5\r20 2\r30 3 7\r",
         {{10, 1, 0}, {20, 2, 0}, {30, 3, 0}}, false},
    };
    // An ASSERT failing inside this loop returns from the whole test, so the cases after a broken
    // one go unchecked; SCOPED_TRACE adds the case description to every failure message.
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasurementRead r = ReadMeasurement(c.text);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.measurement.hasPhase, c.hasPhase);
        // The size must match before the points are indexed, or the loop below would read past the
        // end of the read points.
        ASSERT_EQ(r.measurement.points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_DOUBLE_EQ(r.measurement.points[i].freq, c.points[i].f) << i;
            EXPECT_DOUBLE_EQ(r.measurement.points[i].db, c.points[i].db) << i;
            EXPECT_DOUBLE_EQ(r.measurement.points[i].phase, c.points[i].ph) << i;
        }
    }
}

TEST(ReadMeasurement, RefusesBadFilesWithTheLineThatIsWrong) {
    struct BadCase {
        const char* what;
        std::string text;
        int line;          // 0: the whole file
        const char* says;  // part of the message
    };
    const BadCase cases[] = {
        {"empty", "", 0, "no measurement points"},
        {"only comments and headings", "* nothing\nFreq dB\n", 0, "no measurement points"},
        {"one point", "# x\n1000 0\n", 0, "only one measurement point"},
        {"frequency going down", "100 0\n200 1\n150 2\n", 3, "frequencies must increase"},
        {"repeated frequency", "100 0\n100 1\n", 2, "does not follow 100 Hz"},
        {"zero frequency", "0 -3\n100 0\n", 1, "above 0 Hz"},
        {"negative frequency", "-20, 1\n100, 0\n", 1, "above 0 Hz"},
        {"NaN level", "100 0\n200 nan\n", 2, "finite"},
        {"infinite phase", "100 0 0\n200 1 inf\n", 2, "finite"},
        {"overflowing number", "100 0\n200 1e999\n", 2, "finite"},
        {"level missing", "100 0\n200\n", 2, "level in dB is missing"},
        {"empty column", "100,,0\n200,1,0\n", 1, "cannot read"},
        {"text inside the data", "100 0\n200 1\nend of data\n300 2\n", 3, "cannot read \"end of data\""},
        {"number with a unit", "100 Hz 0 dB\n200 Hz 1 dB\n", 1, "cannot read"},
        {"binary file", std::string("XPCR\0\0\x01", 7), 0, "not a text file"},
        {"fault after CRLF lines counted once", "1 0\r\n2 0\r\n3 0\r\n2 0\r\n", 4, "must increase"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasurementRead r = ReadMeasurement(c.text);
        EXPECT_FALSE(r.ok());
        // A refused file yields no points at all, even when the lines before the fault were good.
        EXPECT_TRUE(r.measurement.points.empty());
        EXPECT_EQ(r.errorLine, c.line) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        if (c.line > 0) {
            // rfind with position 0 is a starts-with test: the message must begin with "Line N: "
            // for the faulty line.
            EXPECT_EQ(r.error.rfind("Line " + std::to_string(c.line) + ": ", 0), 0u) << r.error;
        }
    }
}

TEST(ReadMeasurement, FromDisk) {
    char name[] = "/tmp/measurement_XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and creates the file; the descriptor is
    // closed at once because the file is then written through ofstream.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The inner scope closes the stream so the bytes are on disk before the file is read.
        std::ofstream out(name, std::ios::binary);
        out << "* export\r\n20,1\r\n20000,2\r\n";
    }
    MeasurementRead r = ReadMeasurementFile(name);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.measurement.points.size(), 2u);
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        const std::string line = "1000 0\n";
        // n runs from 0 to limit/7 + 1 inclusive, giving limit/7 + 2 lines of 7 bytes each, which
        // is always more than kMaxMeasurementBytes.
        for (std::size_t n = 0; n <= kMaxMeasurementBytes / line.size() + 1; ++n) out << line;
    }
    r = ReadMeasurementFile(name);
    EXPECT_NE(r.error.find("too large"), std::string::npos) << r.error;
    // Once the file is removed, the same name must fail with a message starting "Cannot open
    // <name>: " and no line number.
    std::remove(name);
    r = ReadMeasurementFile(name);
    EXPECT_EQ(r.error.rfind(std::string("Cannot open ") + name + ": ", 0), 0u) << r.error;
    EXPECT_EQ(r.errorLine, 0);
}

TEST(MeasurementOnAxis, InterpolatesOverLogFrequencyAndLeavesTheRestEmpty) {
    // 0 dB at 100 Hz rising to +10 dB at 1 kHz: one decade is 130 columns,
    // so the level rises 1 dB per 13 columns.
    const MeasurementRead r = ReadMeasurement("100 0\n1000 10\n");
    ASSERT_TRUE(r.ok());
    GraphCurve c;
    MeasurementOnAxis(r.measurement, c);
    const auto& axis = GraphFreq();
    int first = -1, last = -1;
    for (int i = 0; i < kGraphColumns; ++i) {
        const bool inside = axis[i] >= 100.0f && axis[i] <= 1000.0f;
        EXPECT_EQ(std::isnan(c[i]), !inside) << i;
        if (inside) {
            if (first < 0) first = i;
            last = i;
            // A straight line on log frequency from 0 to 10 dB is 10·log10(f/100): for example,
            // 316 Hz gives about 5 dB.
            EXPECT_NEAR(c[i], 10.0 * std::log10(axis[i] / 100.0), 1e-3) << i;
        }
    }
    // A decade spans about 130 columns, so a gap of more than 125 between the first and last
    // column inside 100 to 1000 Hz shows the whole range was filled.
    EXPECT_GT(last - first, 125);  // the whole decade is drawn
}

TEST(OverlayCurves, AddsTheChannelsEqAndCrossoverInDb) {
    Model model;
    const int out1 = kFirstOutputModix;
    Module& m = *model.modules[out1];
    // A flat measurement across the whole axis.
    const MeasurementRead r = ReadMeasurement("10 -2\n30000 -2\n");
    ASSERT_TRUE(r.ok());

    // Crossover off, EQ off: both curves are the measurement.
    m.control(ctl::HPType).SetValue(kFilterOff, REASON_MODEL);
    m.control(ctl::LPType).SetValue(kFilterOff, REASON_MODEL);
    m.control(ctl::EqOn).SetValue(0, REASON_MODEL);
    // measured is the file placed on the graph axis; applied is that curve plus the channel's
    // response in dB.
    OverlayCurveSet s = OverlayCurves(r.measurement, model, out1);
    for (int i = 0; i < kGraphColumns; ++i) {
        EXPECT_FLOAT_EQ(s.measured[i], -2.0f);
        EXPECT_FLOAT_EQ(s.applied[i], -2.0f);
    }

    // A +6 dB parametric band and an L-R 24 high-pass: at the band's
    // frequency the EQ adds 6 dB; at the high-pass corner L-R 24 takes 6 dB.
    m.control(ctl::EqOn).SetValue(1, REASON_MODEL);
    m.control(ctl::LastBand).SetValue(0, REASON_MODEL);
    m.control(ctl::BandKind(0)).SetValue(1, REASON_MODEL);
    m.control(ctl::BandGain(0)).SetValue(210, REASON_MODEL);  // +6 dB
    m.control(ctl::BandFreq(0)).SetValue(0, REASON_MODEL);    // ...far below the high-pass
    m.control(ctl::HPType).SetValue(kLinkwitzRiley24, REASON_MODEL);
    m.control(ctl::HPFreq).SetValue(300, REASON_MODEL);
    s = OverlayCurves(r.measurement, model, out1);
    GraphCurve channel;
    ChannelResponseDb(model, out1, channel);
    BandCurves bands;
    ComputeBandCurves(m, bands);
    const auto& axis = GraphFreq();
    // The expected crossover is computed from the same 300 set on HPFreq, passed through
    // FrequencyScale::ToValue.
    const float hp = FrequencyScale::ToValue(300);
    for (int i = 0; i < kGraphColumns; ++i) {
        const double xo = 20.0 * std::log10(CrossoverMagnitude(kFilterOff, 1000.0f, kLinkwitzRiley24, hp, axis[i]));
        // The channel response must equal band 0's curve plus the crossover in dB, so EQ and
        // crossover add in dB rather than multiply as raw values.
        EXPECT_NEAR(channel[i], bands.band[0][i] + xo, 1e-3) << i;
        EXPECT_FLOAT_EQ(s.measured[i], -2.0f);
        EXPECT_NEAR(s.applied[i], -2.0 + channel[i], 1e-4) << i;
        // applied must stay finite in every column, including the lowest columns, where the
        // high-pass cuts deepest.
        EXPECT_TRUE(std::isfinite(s.applied[i])) << i;
    }
    // Column 0 is 20 Hz; with the band set this low, the band alone must give close to its +6 dB
    // there.
    EXPECT_NEAR(bands.band[0][0], 6.0, 0.05);  // the band at 20 Hz, column 0

    // The EQ switched off: only the crossover remains. An input has no
    // crossover; modules that are no channel add nothing.
    m.control(ctl::EqOn).SetValue(0, REASON_MODEL);
    ChannelResponseDb(model, out1, channel);
    EXPECT_NEAR(channel[0], 20.0 * std::log10(CrossoverMagnitude(0, 1000.0f, kLinkwitzRiley24, hp, axis[0])), 1e-3);
    for (int modix : {kSetupModix, kSpareModix, kInputAModix}) {
        ChannelResponseDb(model, modix, channel);
        // The setup and spare modules give 0 dB in every column; input A gives 0 only because it
        // has no crossover and its EQ is off by default.
        for (float v : channel) EXPECT_EQ(v, 0.0f) << modix;  // input A: EQ off by default
    }
}

}  // namespace
}  // namespace qsr
