/*
 * Builds the factory preset bank from the preset table below and serves it as a ready XSNP chunk.
 * For each table entry, Configure drives a private Model through its setup and output controls.
 * CaptureCurrent then stores the result in Internal slot number - 1, and once all entries are done
 * BuildChunk encodes the bank with the factory target. The chunk is built once, on first use, and
 * cached in a function-local static. LoadFactoryBank parses a copy into the caller's banks, and
 * FactoryPresetList gives number, name, mode and lock state for menus without building the chunk.
 */
#include "files/factory_bank.h"

#include <cmath>

#include "files/chunks.h"
#include "model/scales.h"

namespace qsr {

namespace {

// Output names (BandName indices): the plain group, then Left, Right, Center.
enum Band : int {
    // Each group holds the same seven names in the same order, so a sided name is the plain one
    // plus 7 (Left), 14 (Right) or 21 (Center): R_Mid = Mid 4 + 14 = 18.
    FR = 0, Sub = 1, Low = 2, LoMid = 3, Mid = 4, HiMid = 5, High = 6,
    L_FR = 7, L_Sub = 8, L_Low = 9, L_LoMid = 10, L_Mid = 11, L_HiMid = 12, L_High = 13,
    R_FR = 14, R_Sub = 15, R_Low = 16, R_LoMid = 17, R_Mid = 18, R_HiMid = 19, R_High = 20,
    C_FR = 21, C_Sub = 22, C_Low = 23, C_LoMid = 24, C_Mid = 25, C_HiMid = 26, C_High = 27,
};

// Crossover filter types.
enum Filter : int { Off = 0, Bw6 = 1, Bw12 = 2, Bs12 = 3, LR12 = 4, Bw18 = 5, Bw24 = 6, Bs24 = 7, LR24 = 8, Bw48 = 9, LR48 = 10 };

// One parametric EQ band (hz = 0: none).
struct Eq {
    // Configure writes the EQ controls only when this is above 0.
    int hz = 0;
    // Written in 0.1 dB steps around GainScale::kZero: -3.0 dB gives kZero - 30.
    double db = 0;
    // Written as 1 dB steps of 20 * log10(q) plus 20: q 1.0 gives 20, q 1.4 gives 20 + round(2.92)
    // = 23, q 2.0 gives 20 + round(6.02) = 26.
    double q = 1.0;
};

// One output: name, source input ('A', 'B', 'C', 'S' = Sum), high-pass and
// low-pass (type and corner in Hz), limiter threshold in dB (0 = limiter
// off), gain in dB; then optionally mute, short delay in metres, long delay
// in metres (0 = off), inverted polarity and one EQ band.
struct Out {
    // The fields up to gainDb have no initialisers, so each table row must give all of them in
    // order; the fields after may be left off and take the defaults below.
    int band;
    // Mapped by SourceIndex: 'B' 1, 'C' 2, 'S' 3, and 'A' or any other character 0.
    char src;
    // A Filter value; Off makes Configure write frequency 0 whatever hpHz holds.
    int hpType;
    // Written as the nearest step of FrequencyScale.
    int hpHz;
    // Off makes Configure write FrequencyScale::kMax instead of lpHz, so an unused low-pass sits
    // at the top of the scale.
    int lpType;
    int lpHz;
    // A negative value turns the limiter on with a threshold of kMax plus tenths of a dB: -4.0
    // gives LimThresholdScale::kMax - 40. Zero or above turns it off and leaves the threshold at
    // kMax.
    double limDb;
    // Written in 0.1 dB steps around GainScale::kZero: -3.0 gives kZero - 30.
    double gainDb;
    bool mute = false;
    // Written in 2 mm steps: 0.8 m gives 400, 1.1 m gives 550, 4.0 m gives 2000.
    double shortM = 0;
    // Written in 5 cm steps, and DelayOn is set only when this is above 0: 15 m gives 300 steps,
    // 40 m gives 800.
    double longM = 0;
    bool invert = false;
    Eq eq = {};
};

// An output that is not used by the set-up: muted, no filters.
constexpr Out Unused{FR, 'A', Off, 0, Off, 0, 0, 0, true};

// Inputs summed into the Sum input (setup control 2).
enum Summer : int { SumOff = 0, SumA = 1, SumB = 2, SumC = 3, SumAB = 4, SumAC = 5, SumBC = 6 };

// Set-up switches of a preset where the configuration's defaults do not fit:
// outputs fed from the Sum input need inputs summed into it; an output stereo
// link would make partners copy each other, so a set-up with unlike partners
// turns it off; parallel outputs (subwoofer arrays, fills, wedges) are no
// crossover chain, so their crossovers are not ring-linked; separate monitor
// mixes keep their inputs apart.
struct Switches {
    // Written for every preset, so SumOff also clears a summer left on by an earlier preset on the
    // shared model.
    int summer = SumOff;
    // Written only when the preset's mode is not 0; a Mono set-up leaves the setup control as it
    // is.
    bool stereoLink = true;
    // Written for every preset, like the summer.
    bool xoLink = true;
    // Only false is acted on: true leaves InStereoLink as it is and does not set it to 1.
    bool inputsLinked = true;
};

struct Preset {
    // The slot is number - 1, and numbers from kFirstLockedPreset (37) up are stored locked.
    // Numbers missing from the table, 25 to 36, stay empty slots.
    int number;  // 1..60 as the menus show it
    // Stored through SetPresetName; the table pads each name to eight characters.
    const char* name;
    // Written to setup OpMode before anything else; it also decides whether StereoLink is written.
    int mode;    // 0 Mono, 1 LMH LMH, 2 LL MM HH, 3 LH LH LH
    // One entry per output, in output order; Configure reads out[i] for each i below kOutputCount.
    Out out[6];
    // Rows that give no switches get the defaults: summer off and all three links on.
    Switches switches = {};
};

// Designated initialisers change only the named switch; the others keep the Switches defaults.
constexpr Switches Parallel{.xoLink = false};
// Parallel outputs that also feed some of them from the Sum input, which then carries A plus B.
constexpr Switches ParallelSumAB{.summer = SumAB, .xoLink = false};
// Turns off both the output and the input stereo link, so each output and input keeps its own
// settings.
constexpr Switches SeparateMixes{.stereoLink = false, .inputsLinked = false};

// clang-format off
const Preset kPresets[] = {
// ---- Presets 1-24: starting points (unlocked) -------------------------------------------------
//  nr  name        mode   band    src high-pass     low-pass      limiter gain
{ 1, "MONO 2W ", 0, {{Low,    'A', LR24,   45,  LR24, 1200,  -4.0,  0.0},
                     {High,   'A', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     Unused, Unused, Unused, Unused}},
{ 2, "MONO 3W ", 0, {{Low,    'A', LR24,   40,  LR24,  300,  -4.0,  0.0},
                     {Mid,    'A', LR24,  300,  LR24, 2500,  -6.0, -2.0},
                     {High,   'A', LR24, 2500,  Off,     0, -10.0, -4.0},
                     Unused, Unused, Unused}},
{ 3, "MONO 4W ", 0, {{Sub,    'A', LR24,   30,  LR24,   90,  -3.0,  0.0},
                     {Low,    'A', LR24,   90,  LR24,  400,  -4.0,  0.0},
                     {Mid,    'A', LR24,  400,  LR24, 3000,  -6.0, -2.0},
                     {High,   'A', LR24, 3000,  Off,     0, -10.0, -4.0},
                     Unused, Unused}},
{ 4, "MONO 5W ", 0, {{Sub,    'A', LR24,   28,  LR24,   80,  -3.0,  0.0},
                     {Low,    'A', LR24,   80,  LR24,  300,  -4.0,  0.0},
                     {LoMid,  'A', LR24,  300,  LR24, 1200,  -5.0, -1.0},
                     {HiMid,  'A', LR24, 1200,  LR24, 5000,  -7.0, -3.0},
                     {High,   'A', LR24, 5000,  Off,     0, -10.0, -5.0},
                     Unused}},
{ 5, "MONO 6W ", 0, {{Sub,    'A', LR24,   25,  LR24,   64,  -3.0,  0.0},
                     {Low,    'A', LR24,   64,  LR24,  150,  -3.0,  0.0},
                     {LoMid,  'A', LR24,  150,  LR24,  600,  -5.0, -1.0},
                     {Mid,    'A', LR24,  600,  LR24, 2000,  -6.0, -2.0},
                     {HiMid,  'A', LR24, 2000,  LR24, 6000,  -8.0, -3.0},
                     {High,   'A', LR24, 6000,  Off,     0, -10.0, -5.0}}},
{ 6, "2W+SUB M", 0, {{Sub,    'A', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {Low,    'A', LR24,  100,  LR24, 1600,  -5.0,  0.0},
                     {High,   'A', LR24, 1600,  Off,     0,  -9.0, -3.0},
                     Unused, Unused, Unused}},
// Six subwoofers in a row, each delayed by its distance to the front one (end-fire array).
{ 7, "SUB ENDF", 0, {{Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 0.0},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 0.8},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 1.6},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 2.4},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 3.2},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -2.0, false, 4.0}}, Parallel},
// Full-range delay-line fills along the venue, 15 m apart.
{ 8, "DLY FILL", 0, {{FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  15},
                     {FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  30},
                     {FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  45},
                     {FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  60},
                     {FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  75},
                     {FR,     'A', Bw12,   80,  Off,     0,  -6.0, -3.0, false, 0,  90}}, Parallel},
// Six full-range wedges on the three inputs and the sum of A and B, with a
// presence dip against feedback.
{ 9, "MON 6 FR", 0, {{FR,     'A', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'B', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'C', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'S', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'A', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'B', Bw12,   70,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}}}, ParallelSumAB},
{10, "FR MONO ", 0, {{FR,     'A', Bw12,   40,  Off,     0,  -6.0,  0.0},
                     Unused, Unused, Unused, Unused, Unused}},
// Cardioid subwoofer pair: the rear cabinet inverted and delayed by the cabinet depth.
{11, "SUB CARD", 0, {{Sub,    'A', Bw24,   25,  LR24,  100,  -3.0,  0.0},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -1.0, false, 1.0, 0, true},
                     Unused, Unused, Unused, Unused}, Parallel},
{12, "FR+SUB M", 0, {{Sub,    'A', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {FR,     'A', LR24,  100,  Off,     0,  -6.0, -2.0},
                     Unused, Unused, Unused, Unused}},
{13, "3W STER ", 1, {{L_Low,  'A', LR24,   40,  LR24,  300,  -4.0,  0.0},
                     {L_Mid,  'A', LR24,  300,  LR24, 2500,  -6.0, -2.0},
                     {L_High, 'A', LR24, 2500,  Off,     0, -10.0, -4.0},
                     {R_Low,  'B', LR24,   40,  LR24,  300,  -4.0,  0.0},
                     {R_Mid,  'B', LR24,  300,  LR24, 2500,  -6.0, -2.0},
                     {R_High, 'B', LR24, 2500,  Off,     0, -10.0, -4.0}}},
{14, "2W+SUB S", 1, {{L_Sub,  'A', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {L_Low,  'A', LR24,  100,  LR24, 1600,  -5.0,  0.0},
                     {L_High, 'A', LR24, 1600,  Off,     0,  -9.0, -3.0},
                     {R_Sub,  'B', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {R_Low,  'B', LR24,  100,  LR24, 1600,  -5.0,  0.0},
                     {R_High, 'B', LR24, 1600,  Off,     0,  -9.0, -3.0}}},
{15, "3W LR48S", 1, {{L_Low,  'A', LR48,   35,  LR48,  250,  -4.0,  0.0},
                     {L_Mid,  'A', LR48,  250,  LR48, 3000,  -6.0, -2.0},
                     {L_High, 'A', LR48, 3000,  Off,     0, -10.0, -4.0},
                     {R_Low,  'B', LR48,   35,  LR48,  250,  -4.0,  0.0},
                     {R_Mid,  'B', LR48,  250,  LR48, 3000,  -6.0, -2.0},
                     {R_High, 'B', LR48, 3000,  Off,     0, -10.0, -4.0}}},
{16, "3W BES S", 1, {{L_Low,  'A', Bs24,   40,  Bs24,  500,  -4.0,  0.0},
                     {L_Mid,  'A', Bs24,  500,  Bs24, 4000,  -6.0, -2.0},
                     {L_High, 'A', Bs24, 4000,  Off,     0, -10.0, -4.0},
                     {R_Low,  'B', Bs24,   40,  Bs24,  500,  -4.0,  0.0},
                     {R_Mid,  'B', Bs24,  500,  Bs24, 4000,  -6.0, -2.0},
                     {R_High, 'B', Bs24, 4000,  Off,     0, -10.0, -4.0}}},
// Stereo 2-way with a delayed full-range fill on each side.
{17, "2W+FR S ", 1, {{L_Low,  'A', LR24,   45,  LR24, 1200,  -4.0,  0.0},
                     {L_High, 'A', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     {L_FR,   'A', Bw12,   80,  Off,     0,  -6.0, -4.0, false, 0, 20},
                     {R_Low,  'B', LR24,   45,  LR24, 1200,  -4.0,  0.0},
                     {R_High, 'B', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     {R_FR,   'B', Bw12,   80,  Off,     0,  -6.0, -4.0, false, 0, 20}}},
{18, "3W 18DB ", 1, {{L_Low,  'A', Bw18,   40,  Bw18,  400,  -4.0,  0.0},
                     {L_Mid,  'A', Bw18,  400,  Bw18, 3500,  -6.0, -2.0},
                     {L_High, 'A', Bw18, 3500,  Off,     0, -10.0, -4.0},
                     {R_Low,  'B', Bw18,   40,  Bw18,  400,  -4.0,  0.0},
                     {R_Mid,  'B', Bw18,  400,  Bw18, 3500,  -6.0, -2.0},
                     {R_High, 'B', Bw18, 3500,  Off,     0, -10.0, -4.0}}},
{19, "3W PAIRS", 2, {{L_Low,  'A', LR24,   40,  LR24,  300,  -4.0,  0.0},
                     {R_Low,  'B', LR24,   40,  LR24,  300,  -4.0,  0.0},
                     {L_Mid,  'A', LR24,  300,  LR24, 2500,  -6.0, -2.0},
                     {R_Mid,  'B', LR24,  300,  LR24, 2500,  -6.0, -2.0},
                     {L_High, 'A', LR24, 2500,  Off,     0, -10.0, -4.0},
                     {R_High, 'B', LR24, 2500,  Off,     0, -10.0, -4.0}}},
{20, "SUB+2W P", 2, {{L_Sub,  'A', LR24,   30,  LR24,   90,  -3.0,  0.0},
                     {R_Sub,  'B', LR24,   30,  LR24,   90,  -3.0,  0.0},
                     {L_Low,  'A', LR24,   90,  LR24, 1500,  -5.0,  0.0},
                     {R_Low,  'B', LR24,   90,  LR24, 1500,  -5.0,  0.0},
                     {L_High, 'A', LR24, 1500,  Off,     0,  -9.0, -3.0},
                     {R_High, 'B', LR24, 1500,  Off,     0,  -9.0, -3.0}}},
{21, "3W LOMID", 2, {{L_Low,  'A', LR24,   30,  LR24,  150,  -3.0,  0.0},
                     {R_Low,  'B', LR24,   30,  LR24,  150,  -3.0,  0.0},
                     {L_LoMid,'A', LR24,  150,  LR24, 1200,  -5.0, -1.0},
                     {R_LoMid,'B', LR24,  150,  LR24, 1200,  -5.0, -1.0},
                     {L_High, 'A', LR24, 1200,  Off,     0,  -9.0, -4.0},
                     {R_High, 'B', LR24, 1200,  Off,     0,  -9.0, -4.0}}},
{22, "LCR 2W  ", 3, {{L_Low,  'A', LR24,   50,  LR24, 1200,  -4.0,  0.0},
                     {L_High, 'A', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     {C_Low,  'B', LR24,   50,  LR24, 1200,  -4.0,  0.0},
                     {C_High, 'B', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     {R_Low,  'C', LR24,   50,  LR24, 1200,  -4.0,  0.0},
                     {R_High, 'C', LR24, 1200,  Off,     0,  -8.0, -3.0}}},
{23, "LCR SAT ", 3, {{L_Sub,  'A', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {L_FR,   'A', LR24,  100,  Off,     0,  -6.0, -2.0},
                     {C_Sub,  'B', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {C_FR,   'B', LR24,  100,  Off,     0,  -6.0, -2.0},
                     {R_Sub,  'C', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {R_FR,   'C', LR24,  100,  Off,     0,  -6.0, -2.0}}},
// Three 2-way wedges, one mix per input, with a dip against boom; each wedge is
// edited on its own (no input or output stereo links).
{24, "LCR MON ", 3, {{L_Low,  'A', Bw12,   70,  LR24, 1500,  -5.0,  0.0, false, 0, 0, false, {250, -2.0, 1.4}},
                     {L_High, 'A', LR24, 1500,  Off,     0,  -9.0, -3.0},
                     {C_Low,  'B', Bw12,   70,  LR24, 1500,  -5.0,  0.0, false, 0, 0, false, {250, -2.0, 1.4}},
                     {C_High, 'B', LR24, 1500,  Off,     0,  -9.0, -3.0},
                     {R_Low,  'C', Bw12,   70,  LR24, 1500,  -5.0,  0.0, false, 0, 0, false, {250, -2.0, 1.4}},
                     {R_High, 'C', LR24, 1500,  Off,     0,  -9.0, -3.0}}, SeparateMixes},
// ---- Presets 37-60: reference set-ups (locked) ------------------------------------------------
{37, "MONO 2WB", 0, {{Low,    'A', Bw24,   50,  Bw24, 1800,  -4.0,  0.0},
                     {High,   'A', Bw24, 1800,  Off,     0,  -8.0, -3.0},
                     Unused, Unused, Unused, Unused}},
{38, "MONO 3WB", 0, {{Low,    'A', Bw24,   45,  Bw24,  400,  -4.0,  0.0},
                     {Mid,    'A', Bw24,  400,  Bw24, 3000,  -6.0, -2.0},
                     {High,   'A', Bw24, 3000,  Off,     0, -10.0, -4.0},
                     Unused, Unused, Unused}},
{39, "MONO 4WL", 0, {{Sub,    'A', LR48,   30,  LR48,  100,  -3.0,  0.0},
                     {Low,    'A', LR48,  100,  LR48,  500,  -4.0,  0.0},
                     {Mid,    'A', LR48,  500,  LR48, 4000,  -6.0, -2.0},
                     {High,   'A', LR48, 4000,  Off,     0, -10.0, -4.0},
                     Unused, Unused}},
// Six subwoofers stacked side by side.
{40, "SUB 6X  ", 0, {{Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0},
                     {Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0},
                     {Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0},
                     {Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0},
                     {Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0},
                     {Sub,    'A', Bw24,   30,  LR24,  100,  -3.0, -3.0}}, Parallel},
// Front fills along the stage lip, delayed to the main system.
{41, "FILL 6X ", 0, {{FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 3.0},
                     {FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 2.0},
                     {FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 1.0},
                     {FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 1.0},
                     {FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 2.0},
                     {FR,     'A', Bw12,  100,  Off,     0,  -8.0, -6.0, false, 3.0}}, Parallel},
// Four wedge mixes (A, B, C and the sum of A and B) and a 2-way drum fill on
// input A.
{42, "MON4+DF ", 0, {{FR,     'A', Bw12,   80,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'B', Bw12,   80,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'C', Bw12,   80,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {FR,     'S', Bw12,   80,  Off,     0,  -6.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {Sub,    'A', LR24,   30,  LR24,  100,  -3.0,  0.0},
                     {FR,     'A', LR24,  100,  Off,     0,  -6.0, -2.0}}, {.summer = SumAB}},
// Six full-range zones fed from the three inputs and the sum of A and B.
{43, "FR 6X   ", 0, {{FR,     'A', Bw12,   60,  Off,     0,  -6.0, -3.0},
                     {FR,     'B', Bw12,   60,  Off,     0,  -6.0, -3.0},
                     {FR,     'C', Bw12,   60,  Off,     0,  -6.0, -3.0},
                     {FR,     'S', Bw12,   60,  Off,     0,  -6.0, -3.0},
                     {FR,     'A', Bw12,   60,  Off,     0,  -6.0, -3.0},
                     {FR,     'B', Bw12,   60,  Off,     0,  -6.0, -3.0}}, ParallelSumAB},
{44, "2W+SUB L", 0, {{Sub,    'A', LR48,   28,  LR48,   90,  -3.0,  0.0},
                     {Low,    'A', LR48,   90,  LR48, 1300,  -5.0,  0.0},
                     {High,   'A', LR48, 1300,  Off,     0,  -9.0, -3.0},
                     Unused, Unused, Unused}},
// A 2-way delay tower 40 m behind the main system.
{45, "DLY 2W M", 0, {{Low,    'A', LR24,   60,  LR24, 1500,  -5.0, -2.0, false, 0, 40},
                     {High,   'A', LR24, 1500,  Off,     0,  -9.0, -5.0, false, 0, 40},
                     Unused, Unused, Unused, Unused}},
// Two cardioid subwoofer stacks (front, rear inverted and delayed).
{46, "CARD SUB", 0, {{Sub,    'A', Bw24,   25,  LR24,  100,  -3.0,  0.0},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -1.0, false, 1.1, 0, true},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0,  0.0},
                     {Sub,    'A', Bw24,   25,  LR24,  100,  -3.0, -1.0, false, 1.1, 0, true},
                     Unused, Unused}, Parallel},
{47, "3W STERB", 1, {{L_Low,  'A', Bw24,   45,  Bw24,  350,  -4.0,  0.0},
                     {L_Mid,  'A', Bw24,  350,  Bw24, 2800,  -6.0, -2.0},
                     {L_High, 'A', Bw24, 2800,  Off,     0, -10.0, -4.0},
                     {R_Low,  'B', Bw24,   45,  Bw24,  350,  -4.0,  0.0},
                     {R_Mid,  'B', Bw24,  350,  Bw24, 2800,  -6.0, -2.0},
                     {R_High, 'B', Bw24, 2800,  Off,     0, -10.0, -4.0}}},
{48, "2WSUB LR", 1, {{L_Sub,  'A', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {L_Low,  'A', LR48,   90,  LR48, 1400,  -5.0,  0.0},
                     {L_High, 'A', LR48, 1400,  Off,     0,  -9.0, -3.0},
                     {R_Sub,  'B', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {R_Low,  'B', LR48,   90,  LR48, 1400,  -5.0,  0.0},
                     {R_High, 'B', LR48, 1400,  Off,     0,  -9.0, -3.0}}},
// Horn-loaded mid: a high mid crossover and a gentle top.
{49, "3W HORN ", 1, {{L_Low,  'A', LR24,   40,  LR24,  800,  -4.0,  0.0},
                     {L_Mid,  'A', LR24,  800,  LR24, 6000,  -7.0, -3.0},
                     {L_High, 'A', LR24, 6000,  Off,     0, -12.0, -6.0},
                     {R_Low,  'B', LR24,   40,  LR24,  800,  -4.0,  0.0},
                     {R_Mid,  'B', LR24,  800,  LR24, 6000,  -7.0, -3.0},
                     {R_High, 'B', LR24, 6000,  Off,     0, -12.0, -6.0}}},
// Large woofers: a low first crossover.
{50, "3W LOWXO", 1, {{L_Low,  'A', LR24,   35,  LR24,  180,  -3.0,  0.0},
                     {L_Mid,  'A', LR24,  180,  LR24, 1800,  -5.0, -1.0},
                     {L_High, 'A', LR24, 1800,  Off,     0,  -9.0, -4.0},
                     {R_Low,  'B', LR24,   35,  LR24,  180,  -3.0,  0.0},
                     {R_Mid,  'B', LR24,  180,  LR24, 1800,  -5.0, -1.0},
                     {R_High, 'B', LR24, 1800,  Off,     0,  -9.0, -4.0}}},
{51, "3W PAIRB", 2, {{L_Low,  'A', Bw24,   45,  Bw24,  350,  -4.0,  0.0},
                     {R_Low,  'B', Bw24,   45,  Bw24,  350,  -4.0,  0.0},
                     {L_Mid,  'A', Bw24,  350,  Bw24, 2800,  -6.0, -2.0},
                     {R_Mid,  'B', Bw24,  350,  Bw24, 2800,  -6.0, -2.0},
                     {L_High, 'A', Bw24, 2800,  Off,     0, -10.0, -4.0},
                     {R_High, 'B', Bw24, 2800,  Off,     0, -10.0, -4.0}}},
{52, "SUB2W LR", 2, {{L_Sub,  'A', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {R_Sub,  'B', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {L_Low,  'A', LR48,   90,  LR48, 1400,  -5.0,  0.0},
                     {R_Low,  'B', LR48,   90,  LR48, 1400,  -5.0,  0.0},
                     {L_High, 'A', LR48, 1400,  Off,     0,  -9.0, -3.0},
                     {R_High, 'B', LR48, 1400,  Off,     0,  -9.0, -3.0}}},
{53, "3W PR48 ", 2, {{L_Low,  'A', LR48,   35,  LR48,  250,  -4.0,  0.0},
                     {R_Low,  'B', LR48,   35,  LR48,  250,  -4.0,  0.0},
                     {L_Mid,  'A', LR48,  250,  LR48, 3000,  -6.0, -2.0},
                     {R_Mid,  'B', LR48,  250,  LR48, 3000,  -6.0, -2.0},
                     {L_High, 'A', LR48, 3000,  Off,     0, -10.0, -4.0},
                     {R_High, 'B', LR48, 3000,  Off,     0, -10.0, -4.0}}},
// Stereo 2-way pairs and a delayed fill pair 25 m out.
{54, "2W+FILLP", 2, {{L_Low,  'A', LR24,   50,  LR24, 1500,  -4.0,  0.0},
                     {R_Low,  'B', LR24,   50,  LR24, 1500,  -4.0,  0.0},
                     {L_High, 'A', LR24, 1500,  Off,     0,  -8.0, -3.0},
                     {R_High, 'B', LR24, 1500,  Off,     0,  -8.0, -3.0},
                     {L_FR,   'A', Bw12,   80,  Off,     0,  -6.0, -4.0, false, 0, 25},
                     {R_FR,   'B', Bw12,   80,  Off,     0,  -6.0, -4.0, false, 0, 25}}},
{55, "LCR 2W B", 3, {{L_Low,  'A', Bw24,   50,  Bw24, 1600,  -4.0,  0.0},
                     {L_High, 'A', Bw24, 1600,  Off,     0,  -8.0, -3.0},
                     {C_Low,  'B', Bw24,   50,  Bw24, 1600,  -4.0,  0.0},
                     {C_High, 'B', Bw24, 1600,  Off,     0,  -8.0, -3.0},
                     {R_Low,  'C', Bw24,   50,  Bw24, 1600,  -4.0,  0.0},
                     {R_High, 'C', Bw24, 1600,  Off,     0,  -8.0, -3.0}}},
{56, "LCR 2W L", 3, {{L_Low,  'A', LR48,   50,  LR48, 1200,  -4.0,  0.0},
                     {L_High, 'A', LR48, 1200,  Off,     0,  -8.0, -3.0},
                     {C_Low,  'B', LR48,   50,  LR48, 1200,  -4.0,  0.0},
                     {C_High, 'B', LR48, 1200,  Off,     0,  -8.0, -3.0},
                     {R_Low,  'C', LR48,   50,  LR48, 1200,  -4.0,  0.0},
                     {R_High, 'C', LR48, 1200,  Off,     0,  -8.0, -3.0}}},
{57, "LCR SUBS", 3, {{L_Sub,  'A', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {L_FR,   'A', LR48,   90,  Off,     0,  -6.0, -2.0},
                     {C_Sub,  'B', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {C_FR,   'B', LR48,   90,  Off,     0,  -6.0, -2.0},
                     {R_Sub,  'C', LR48,   30,  LR48,   90,  -3.0,  0.0},
                     {R_FR,   'C', LR48,   90,  Off,     0,  -6.0, -2.0}}},
// Left/right mains with a quieter centre fill that leaves the lows to the mains
// (no output stereo link, so the centre keeps its own settings).
{58, "ST+C 2W ", 3, {{L_Low,  'A', LR24,   45,  LR24, 1200,  -4.0,  0.0},
                     {L_High, 'A', LR24, 1200,  Off,     0,  -8.0, -3.0},
                     {C_Low,  'B', LR24,  100,  LR24, 1200,  -6.0, -4.0},
                     {C_High, 'B', LR24, 1200,  Off,     0, -10.0, -7.0},
                     {R_Low,  'C', LR24,   45,  LR24, 1200,  -4.0,  0.0},
                     {R_High, 'C', LR24, 1200,  Off,     0,  -8.0, -3.0}}, {.stereoLink = false}},
// Three 2-way wedge mixes with a presence dip, each edited on its own.
{59, "MON 3X2W", 3, {{L_Low,  'A', Bw12,   80,  LR24, 1800,  -5.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {L_High, 'A', LR24, 1800,  Off,     0,  -9.0, -3.0},
                     {C_Low,  'B', Bw12,   80,  LR24, 1800,  -5.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {C_High, 'B', LR24, 1800,  Off,     0,  -9.0, -3.0},
                     {R_Low,  'C', Bw12,   80,  LR24, 1800,  -5.0,  0.0, false, 0, 0, false, {2500, -3.0, 2.0}},
                     {R_High, 'C', LR24, 1800,  Off,     0,  -9.0, -3.0}}, SeparateMixes},
// Left/centre/right 2-way delay towers 30 m out.
{60, "LCR DLY ", 3, {{L_Low,  'A', LR24,   60,  LR24, 1500,  -5.0, -2.0, false, 0, 30},
                     {L_High, 'A', LR24, 1500,  Off,     0,  -9.0, -5.0, false, 0, 30},
                     {C_Low,  'B', LR24,   60,  LR24, 1500,  -5.0, -2.0, false, 0, 30},
                     {C_High, 'B', LR24, 1500,  Off,     0,  -9.0, -5.0, false, 0, 30},
                     {R_Low,  'C', LR24,   60,  LR24, 1500,  -5.0, -2.0, false, 0, 30},
                     {R_High, 'C', LR24, 1500,  Off,     0,  -9.0, -5.0, false, 0, 30}}},
};
// clang-format on

constexpr int kFirstLockedPreset = 37;

// Input index of a source letter; anything other than 'B', 'C' or 'S' maps to input A (0).
int SourceIndex(char src) {
    switch (src) {
        case 'B': return 1;
        case 'C': return 2;
        case 'S': return 3;
        default: return 0;
    }
}

// Converts a physical value to control steps: x / perStep rounded to the nearest integer, halves
// away from zero, then shifted by offset. For example, -4.0 / 0.1 is not exactly -40 in floating
// point, yet rounds to -40.
int Steps(double x, double perStep, int offset) {
    return static_cast<int>(std::lround(x / perStep)) + offset;
}

// Sets up a model as the preset describes, starting from the defaults of
// its output configuration.
void Configure(Model& m, const Preset& p) {
    Module& setup = m.setup();
    // The operating mode goes first, followed by ApplyOutputMode and ProcessChanges, so the output
    // configuration is in place before any switch or output control is written.
    setup.control(setupctl::OpMode).SetValue(p.mode, REASON_MODEL);
    m.ApplyOutputMode();
    m.ProcessChanges();
    // The switches before the outputs, so that no link copies a value.
    setup.control(setupctl::Summer).SetValue(p.switches.summer, REASON_MODEL);
    // In mode 0 StereoLink is not touched, whatever the preset's switches say.
    if (p.mode != 0) setup.control(setupctl::StereoLink).SetValue(p.switches.stereoLink ? 1 : 0, REASON_MODEL);
    // Only a preset that turns the input link off writes this control.
    if (!p.switches.inputsLinked) setup.control(setupctl::InStereoLink).SetValue(0, REASON_MODEL);
    setup.control(setupctl::XOLink).SetValue(p.switches.xoLink ? 1 : 0, REASON_MODEL);
    // Lets the switch changes take effect before any output value is written.
    m.ProcessChanges();
    for (int i = 0; i < kOutputCount; ++i) {
        const Out& o = p.out[i];
        Module& out = m.output(i);
        // Captures out by reference, so each call writes a control of this iteration's output.
        auto set = [&](int mcix, int v) { out.control(mcix).SetValue(v, REASON_MODEL); };
        set(ctl::BandName, o.band);
        set(ctl::Source, SourceIndex(o.src));
        set(ctl::HPType, o.hpType);
        set(ctl::HPFreq, o.hpType == Off ? 0 : FrequencyScale::Nearest(o.hpHz));
        set(ctl::LPType, o.lpType);
        set(ctl::LPFreq, o.lpType == Off ? FrequencyScale::kMax : FrequencyScale::Nearest(o.lpHz));
        set(ctl::LimOn, o.limDb < 0 ? 1 : 0);
        set(ctl::LimThres, o.limDb < 0 ? Steps(o.limDb, 0.1, LimThresholdScale::kMax) : LimThresholdScale::kMax);
        set(ctl::Gain, Steps(o.gainDb, 0.1, GainScale::kZero));
        set(ctl::Mute, o.mute ? 1 : 0);
        set(ctl::ShortDelay, Steps(o.shortM, 0.002, 0));
        set(ctl::DelayOn, o.longM > 0 ? 1 : 0);
        set(ctl::Delay, Steps(o.longM, 0.05, 0));
        set(ctl::Polarity, o.invert ? 1 : 0);
        // EQ band 0 is set up, as a parametric band, only for presets that name one. With hz 0,
        // EqOn and the band controls are not written at all.
        if (o.eq.hz > 0) {
            set(ctl::EqOn, 1);
            set(ctl::BandFreq(0), FrequencyScale::Nearest(o.eq.hz));
            set(ctl::BandGain(0), Steps(o.eq.db, 0.1, GainScale::kZero));
            set(ctl::BandQ(0), Steps(20.0 * std::log10(o.eq.q), 1.0, 20));
            set(ctl::BandKind(0), 1);  // parametric
        }
    }
    // Settles the output changes before the caller captures the model's state.
    m.ProcessChanges();
}

// Uses its own Model and Banks, so building the chunk does not touch the program's model or banks.
std::vector<uint8_t> BuildFactoryChunk() {
    Model model;
    Banks bank(model);
    // Copy of slot 1's image as the fresh Banks holds it. It is taken before the loop below
    // overwrites the slots, and then serves as the blank image for each slot.
    const Snapshot blank = bank.slot(kBankInternal, 1).image;
    // Every slot is reset first, so slots the table does not fill go out empty, with the blank
    // name and lock byte 0.
    for (int n = 0; n < kSlotsPerBank; ++n) {
        bank.slot(kBankInternal, n).empty = true;
        bank.slot(kBankInternal, n).image = blank;
        bank.SetPresetName(kBankInternal, n, kBlankName);
        bank.SetLockByte(kBankInternal, n, 0);
    }
    for (const Preset& p : kPresets) {
        // The same model is reused for each preset; Configure's switch and output writes override
        // what the previous preset left.
        Configure(model, p);
        const int slot = p.number - 1;
        // Captures the configured model straight into the preset's slot image.
        bank.CaptureCurrent(bank.slot(kBankInternal, slot).image);
        bank.slot(kBankInternal, slot).empty = false;
        bank.SetPresetName(kBankInternal, slot, p.name);
        bank.SetLocked(kBankInternal, slot, p.number >= kFirstLockedPreset);
    }
    bank.revision[TagXSNP] = 0;
    TransferRecord rec;
    rec.kind = kKindPresetBank;
    // A non-zero target makes BuildChunk encode the Internal bank, which is where the presets were
    // stored.
    rec.target = kTargetFactory;
    BuildChunk(rec, bank);
    // The buffer can be longer than what was written, so it is cut to length. A failed build
    // yields an empty vector, and FactoryBankChunk then caches that.
    rec.buffer.resize(rec.error == kErrNone ? rec.length : 0);
    return rec.buffer;
}

}  // namespace

std::span<const FactoryPresetInfo> FactoryPresetList() {
    // Built once, on the first call, in ascending table order. The static lives for the whole
    // program, so the returned span stays valid.
    static const std::vector<FactoryPresetInfo> list = [] {
        std::vector<FactoryPresetInfo> l;
        // Each entry holds the slot (number - 1), name, mode and lock state, using the same lock
        // rule as BuildFactoryChunk.
        for (const Preset& p : kPresets) l.push_back({p.number - 1, p.name, p.mode, p.number >= kFirstLockedPreset});
        return l;
    }();
    return list;
}

const std::vector<uint8_t>& FactoryBankChunk() {
    // Built on the first call only; that call runs Configure for every table preset, and later
    // calls return the same bytes.
    static const std::vector<uint8_t> chunk = BuildFactoryChunk();
    return chunk;
}

int LoadFactoryBank(Banks& banks) {
    // ParseChunkBytes takes its bytes by value, so the cached chunk is copied and stays unchanged.
    // The result is its error code, kErrNone on success.
    return ParseChunkBytes(FactoryBankChunk(), kKindPresetBank, kTargetFactory, banks);
}

}  // namespace qsr
