#include "editors/response.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "model/model.h"
#include "model/scales.h"

namespace qsr {

namespace {

// Damping values of the crossover sections. Angles are derived from
// pi = 3.14159265; each k is 2 cos(angle) in double, rounded to float.
struct Dampings {
    float sqrt2, sqrt3;
    float but18;            // 2 cos(pi/3)
    float but24a, but24b;   // 2 cos(pi/8), 2 cos(3 pi/8)
    float but48[4];         // 2 cos((2i+1) pi/16)
    Dampings() {
        sqrt2 = static_cast<float>(std::sqrt(2.0));
        sqrt3 = static_cast<float>(std::sqrt(3.0));
        but18 = static_cast<float>(2.0 * std::cos(1.04719755));
        but24a = static_cast<float>(2.0 * std::cos(0.39269908125));
        but24b = static_cast<float>(2.0 * std::cos(1.17809724375));
        for (int i = 0; i < 4; ++i)
            but48[i] = static_cast<float>(2.0 * std::cos((2 * i + 1) * 3.14159265 / 16.0));
    }
};

const Dampings& K() {
    static const Dampings d;
    return d;
}

// Bessel 24: shifted corners and damping pair.
constexpr double kBessel24Shift1 = 1.0588175;
constexpr double kBessel24Shift2 = 0.9444498;
constexpr float kBessel24DampingA = 1.2414060f;
constexpr float kBessel24DampingB = 1.9159489f;

// u of a section: (f/fc)^2 for low-pass, (fc/f)^2 for high-pass, each square
// taken of the frequency before dividing.
inline float SectionU(float fc, int side, float f) {
    double ff = static_cast<double>(f) * f;
    double cc = static_cast<double>(fc) * fc;
    return static_cast<float>(side == kLowPass ? ff / cc : cc / ff);
}

inline float S1(float fc, int side, float f) {
    float u = SectionU(fc, side, f);
    return static_cast<float>(1.0 / std::sqrt(1.0 + u));
}

inline float S2(float fc, int side, float k, float f) {
    float u = SectionU(fc, side, f);
    double a = 1.0 - u;
    return static_cast<float>(1.0 / std::sqrt(a * a + static_cast<double>(k) * k * u));
}

inline float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }

inline float Filter(const Dampings& k, int type, float fc, int side, float f) {
    float m = 1.0f;
    switch (type) {
    case kFilterOff:
        break;
    case kButterworth6:
        m = Mul(m, S1(fc, side, f));
        break;
    case kButterworth12:
        m = Mul(m, S2(fc, side, k.sqrt2, f));
        break;
    case kBessel12:
        m = Mul(m, S2(fc, side, k.sqrt3, f));
        break;
    case kLinkwitzRiley12:
        m = Mul(m, S1(fc, side, f));
        m = Mul(m, S1(fc, side, f));
        break;
    case kButterworth18:
        m = Mul(m, S1(fc, side, f));
        m = Mul(m, S2(fc, side, k.but18, f));
        break;
    case kButterworth24:
        m = Mul(m, S2(fc, side, k.but24a, f));
        m = Mul(m, S2(fc, side, k.but24b, f));
        break;
    case kBessel24: {
        float fc1 = static_cast<float>(kBessel24Shift1 * fc);
        float fc2 = static_cast<float>(kBessel24Shift2 * fc1);
        bool low = side == kLowPass;
        m = Mul(m, S2(fc1, side, low ? kBessel24DampingA : kBessel24DampingB, f));
        m = Mul(m, S2(fc2, side, low ? kBessel24DampingB : kBessel24DampingA, f));
        break;
    }
    case kLinkwitzRiley24:
        m = Mul(m, S2(fc, side, k.sqrt2, f));
        m = Mul(m, S2(fc, side, k.sqrt2, f));
        break;
    case kButterworth48:
        for (float d : k.but48) m = Mul(m, S2(fc, side, d, f));
        break;
    case kLinkwitzRiley48:
        m = Mul(m, S2(fc, side, k.but24a, f));
        m = Mul(m, S2(fc, side, k.but24b, f));
        m = Mul(m, S2(fc, side, k.but24a, f));
        m = Mul(m, S2(fc, side, k.but24b, f));
        break;
    default:
        break;
    }
    return m;
}

inline float Crossover(const Dampings& k, int lpType, float lpFreq, int hpType, float hpFreq, float f) {
    float lp = Filter(k, lpType, lpFreq, kLowPass, f);
    float hp = Filter(k, hpType, hpFreq, kHighPass, f);
    return Mul(lp, hp);
}

// An EQ band with everything that does not depend on the frequency worked out.
struct PreparedBand {
    int kind = 0;   // 0: flat
    float f0 = 1000.0f;
    float a1 = 0.0f;  // shelves: A - 1
    float g1 = 0.0f;  // parametric: G - 1
    float p = 1.0f;   // parametric: Q, scaled by G for a cut
    bool cut = false; // shelves: the result is mirrored
};

PreparedBand Prepare(int kind, float f0, float invQ, float gainDb) {
    PreparedBand b;
    if (kind < kEqParametric || kind > kEqHighShelf12 || !(f0 > 0.0f)) return b;
    b.kind = kind;
    b.f0 = f0;
    // 0.05 is an extended-precision constant; the powers are taken in double.
    long double e = 0.05L * static_cast<long double>(std::fabs(static_cast<double>(gainDb)));
    float a = static_cast<float>(std::pow(10.0, static_cast<double>(e)));
    if (kind == kEqParametric) {
        if (!(invQ > 0.0f)) return PreparedBand{};
        long double es = 0.05L * static_cast<long double>(gainDb);
        float g = static_cast<float>(std::pow(10.0, static_cast<double>(es)));
        float p = static_cast<float>(1.0 / invQ);
        if (g < 1.0f) p = Mul(g, p);
        b.g1 = static_cast<float>(g - 1.0);
        b.p = p;
    } else {
        b.a1 = static_cast<float>(a - 1.0);
        b.cut = !(gainDb > 0.0f);
    }
    return b;
}

inline float Evaluate(const PreparedBand& b, float f) {
    const double f0 = b.f0;
    const double fd = f;
    switch (b.kind) {
    case kEqParametric: {
        float x = static_cast<float>((fd / f0 - f0 / fd) * b.p);
        float d = static_cast<float>(static_cast<double>(x) * x + 1.0);
        float y = static_cast<float>(b.g1 / static_cast<double>(d));
        double yy = y;
        return static_cast<float>(std::sqrt(2.0 * yy + 1.0 + static_cast<double>(d) * yy * yy));
    }
    case kEqLowShelf6:
    case kEqLowShelf12:
    case kEqHighShelf6:
    case kEqHighShelf12: {
        float r;
        switch (b.kind) {
        case kEqLowShelf6: r = static_cast<float>(fd / f0); break;
        case kEqLowShelf12: r = static_cast<float>((fd * fd) / (f0 * f0)); break;
        case kEqHighShelf6: r = static_cast<float>(f0 / fd); break;
        default: r = static_cast<float>((f0 * f0) / (fd * fd)); break;
        }
        float d = static_cast<float>(static_cast<double>(r) * r + 1.0);
        float re = static_cast<float>(b.a1 / static_cast<double>(d) + 1.0);
        float im = static_cast<float>(static_cast<double>(b.a1) * r / d);
        float m = static_cast<float>(std::sqrt(static_cast<double>(im) * im + static_cast<double>(re) * re));
        if (b.cut) m = static_cast<float>(1.0 / m);
        return m;
    }
    default:
        return 1.0f;
    }
}

inline int CrossoverRow(int v) {
    int y = kGraphZeroRow - v;
    if (y >= 176) return kRowBelow;
    if (y < 0) return kRowAbove;
    return y;
}

inline int Clamped(int v, int max) { return v < 0 ? 0 : (v > max ? max : v); }

// ---------------------------------------------------------------------------
// Whole curves, column by column
//
// The functions above work on one frequency; a graph asks for 390 of them, a
// Display graph for up to 6 x 9 band curves and 6 crossovers at once. The
// loops below do the same arithmetic, with the same roundings to single
// precision, but over arrays of columns, so the compiler can run several
// columns in one vector register: what depends only on the column (its
// frequency, its square and their reciprocals) is worked out once, the band
// kind and filter type are chosen once per curve, not once per column, and a
// section shared by several stages is computed once. Divisions by a
// frequency (the column's or the band's) and by a shelf's denominator become
// multiplications by the reciprocal; that moves a double by a unit or so in
// its last place, which the rounding to single precision that follows hides
// unless the value lies right at a rounding boundary. tests/core/response_test.cpp
// compares some millions of values with the one-frequency functions and
// finds every one the same.
//
// The arrays are kLanes long, a multiple of every vector width, so a loop
// needs no scalar tail (at -O2 the compiler only vectorises loops whose
// count is a multiple of the width); the padding columns repeat the last
// frequency and are never read back.
// ---------------------------------------------------------------------------

// Before a column loop: its iterations are independent and its arrays do not
// overlap, so the compiler vectorises it without checking at run time.
#if defined(__clang__)
#define COLUMN_LOOP _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define COLUMN_LOOP _Pragma("GCC ivdep")
#else
#define COLUMN_LOOP
#endif

constexpr int kLanes = 392;
static_assert(kLanes >= kGraphColumns && kLanes % 8 == 0);

using FloatLanes = std::array<float, kLanes>;
using IntLanes = std::array<int, kLanes>;

struct ColumnTerms {
    alignas(16) std::array<double, kLanes> f{};   // frequency of the column
    alignas(16) std::array<double, kLanes> ff{};  // f x f (exact in double)
    alignas(16) std::array<double, kLanes> invF{};   // 1 / f
    alignas(16) std::array<double, kLanes> invFF{};  // 1 / (f x f)
};

const ColumnTerms& Columns() {
    static const ColumnTerms terms = [] {
        ColumnTerms t;
        const auto& axis = GraphFreq();
        for (int i = 0; i < kLanes; ++i) {
            const double f = axis[static_cast<size_t>(i < kGraphColumns ? i : kGraphColumns - 1)];
            t.f[static_cast<size_t>(i)] = f;
            t.ff[static_cast<size_t>(i)] = f * f;
            t.invF[static_cast<size_t>(i)] = 1.0 / f;
            t.invFF[static_cast<size_t>(i)] = 1.0 / (f * f);
        }
        return t;
    }();
    return terms;
}

// Magnitude of a parametric band at every column (Evaluate's arithmetic).
void ParametricColumns(const PreparedBand& b, float* __restrict m) {
    const double* __restrict f = Columns().f.data();
    const double* __restrict invF = Columns().invF.data();
    const double f0 = b.f0;
    const double invF0 = 1.0 / f0;
    const double p = b.p;
    const double g1 = b.g1;
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const double fd = f[i];
        const float x = static_cast<float>((fd * invF0 - f0 * invF[i]) * p);
        const float d = static_cast<float>(static_cast<double>(x) * x + 1.0);
        const float y = static_cast<float>(g1 / static_cast<double>(d));
        const double yy = y;
        m[i] = static_cast<float>(std::sqrt(2.0 * yy + 1.0 + static_cast<double>(d) * yy * yy));
    }
}

// Magnitude of a shelf at every column (Evaluate's arithmetic).
void ShelfColumns(const PreparedBand& b, float* __restrict m) {
    const ColumnTerms& c = Columns();
    const double* __restrict f = c.f.data();
    const double* __restrict ff = c.ff.data();
    const double* __restrict invF = c.invF.data();
    const double* __restrict invFF = c.invFF.data();
    const double f0 = b.f0;
    const double f00 = f0 * f0;
    const double invF0 = 1.0 / f0;
    const double invF00 = 1.0 / f00;
    alignas(16) FloatLanes r;
    switch (b.kind) {
    case kEqLowShelf6:
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) r[i] = static_cast<float>(f[i] * invF0);
        break;
    case kEqLowShelf12:
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) r[i] = static_cast<float>(ff[i] * invF00);
        break;
    case kEqHighShelf6:
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) r[i] = static_cast<float>(f0 * invF[i]);
        break;
    default:
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) r[i] = static_cast<float>(f00 * invFF[i]);
        break;
    }
    const double a1 = b.a1;
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const double rd = r[i];
        const float d = static_cast<float>(rd * rd + 1.0);
        const double invD = 1.0 / static_cast<double>(d);
        const float re = static_cast<float>(a1 * invD + 1.0);
        const float im = static_cast<float>(a1 * rd * invD);
        m[i] = static_cast<float>(std::sqrt(static_cast<double>(im) * im + static_cast<double>(re) * re));
    }
    if (b.cut) {
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) m[i] = static_cast<float>(1.0 / m[i]);
    }
}

// 20 x log10(m) rounded to single precision, for positive normal magnitudes.
// The logarithm is taken in double from the float's exponent and mantissa:
// m = 2^e x x with x in [sqrt(1/2), sqrt(2)), ln x = 2 atanh(s) with
// s = (x - 1) / (x + 1), |s| < 0.172, summed to s^21 (the rest is below
// 1e-18 of the value). Its error is a few units in the last place of a
// double, far below the single-precision step the result is rounded to.
void DecibelColumns(const float* __restrict m, float* __restrict db) {
    constexpr double kLn2 = 0.69314718055994530942;
    constexpr double kDbPerNeper = 20.0 / 2.30258509299404568402;  // 20 / ln 10
    constexpr int32_t kSqrtHalfBits = 0x3f3504f3;                  // sqrt(1/2) as a float
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const int32_t t = std::bit_cast<int32_t>(m[i]) - kSqrtHalfBits;
        const double e = t >> 23;
        const double x = std::bit_cast<float>((t & 0x7fffff) + kSqrtHalfBits);
        const double s = (x - 1.0) / (x + 1.0);
        const double s2 = s * s;
        double q = 1.0 / 21;
        q = q * s2 + 1.0 / 19;
        q = q * s2 + 1.0 / 17;
        q = q * s2 + 1.0 / 15;
        q = q * s2 + 1.0 / 13;
        q = q * s2 + 1.0 / 11;
        q = q * s2 + 1.0 / 9;
        q = q * s2 + 1.0 / 7;
        q = q * s2 + 1.0 / 5;
        q = q * s2 + 1.0 / 3;
        q = q * s2 + 1.0;
        db[i] = static_cast<float>((e * kLn2 + 2.0 * s * q) * kDbPerNeper);
    }
}

// u of one crossover corner at every column (SectionU).
void SectionUColumns(float fc, int side, float* __restrict u) {
    const double* __restrict ff = Columns().ff.data();
    const double* __restrict invFF = Columns().invFF.data();
    const double cc = static_cast<double>(fc) * fc;
    if (side == kLowPass) {
        const double invCC = 1.0 / cc;
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) u[i] = static_cast<float>(ff[i] * invCC);
    } else {
COLUMN_LOOP
        for (int i = 0; i < kLanes; ++i) u[i] = static_cast<float>(cc * invFF[i]);
    }
}

// m x S1 at every column.
void MulSection1Columns(const float* __restrict u, float* __restrict m) {
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const float s = static_cast<float>(1.0 / std::sqrt(1.0 + static_cast<double>(u[i])));
        m[i] = Mul(m[i], s);
    }
}

// The magnitudes of one second-order section (S2) at every column.
void Section2Columns(const float* __restrict u, float k, float* __restrict s) {
    const double kk = static_cast<double>(k) * k;
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const double ud = u[i];
        const double a = 1.0 - ud;
        s[i] = static_cast<float>(1.0 / std::sqrt(a * a + kk * ud));
    }
}

void MulColumns(const float* __restrict s, float* __restrict m) {
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) m[i] = Mul(m[i], s[i]);
}

// m x S2 at every column.
void MulSection2Columns(const float* __restrict u, float k, float* __restrict m) {
    alignas(16) FloatLanes s;
    Section2Columns(u, k, s.data());
    MulColumns(s.data(), m);
}

// One crossover filter at every column, multiplied into m in the order of
// Filter's stages (a stage repeated with the same damping is computed once
// and multiplied in twice).
void FilterColumns(const Dampings& k, int type, float fc, int side, float* __restrict m) {
    if (type < kButterworth6 || type > kLinkwitzRiley48) return;
    alignas(16) FloatLanes u;
    alignas(16) FloatLanes a;
    alignas(16) FloatLanes b;
    if (type != kBessel24) SectionUColumns(fc, side, u.data());
    switch (type) {
    case kButterworth6:
        MulSection1Columns(u.data(), m);
        break;
    case kButterworth12:
        MulSection2Columns(u.data(), k.sqrt2, m);
        break;
    case kBessel12:
        MulSection2Columns(u.data(), k.sqrt3, m);
        break;
    case kLinkwitzRiley12:
        MulSection1Columns(u.data(), m);
        MulSection1Columns(u.data(), m);
        break;
    case kButterworth18:
        MulSection1Columns(u.data(), m);
        MulSection2Columns(u.data(), k.but18, m);
        break;
    case kButterworth24:
        MulSection2Columns(u.data(), k.but24a, m);
        MulSection2Columns(u.data(), k.but24b, m);
        break;
    case kBessel24: {
        const float fc1 = static_cast<float>(kBessel24Shift1 * fc);
        const float fc2 = static_cast<float>(kBessel24Shift2 * fc1);
        const bool low = side == kLowPass;
        SectionUColumns(fc1, side, u.data());
        MulSection2Columns(u.data(), low ? kBessel24DampingA : kBessel24DampingB, m);
        SectionUColumns(fc2, side, u.data());
        MulSection2Columns(u.data(), low ? kBessel24DampingB : kBessel24DampingA, m);
        break;
    }
    case kLinkwitzRiley24:
        Section2Columns(u.data(), k.sqrt2, a.data());
        MulColumns(a.data(), m);
        MulColumns(a.data(), m);
        break;
    case kButterworth48:
        for (float d : k.but48) MulSection2Columns(u.data(), d, m);
        break;
    case kLinkwitzRiley48:
        Section2Columns(u.data(), k.but24a, a.data());
        Section2Columns(u.data(), k.but24b, b.data());
        MulColumns(a.data(), m);
        MulColumns(b.data(), m);
        MulColumns(a.data(), m);
        MulColumns(b.data(), m);
        break;
    default:
        break;
    }
}

// FastLog48 of the crossover's magnitude at every column (Crossover's
// arithmetic: the low-pass, the high-pass, then their product).
void CrossoverLog48Columns(const CrossoverSettings& xo, int* __restrict out) {
    const Dampings& k = K();
    alignas(16) FloatLanes lp;
    alignas(16) FloatLanes hp;
    lp.fill(1.0f);
    hp.fill(1.0f);
    FilterColumns(k, xo.lpType, FrequencyScale::ToValue(xo.lpFreqIndex), kLowPass, lp.data());
    FilterColumns(k, xo.hpType, FrequencyScale::ToValue(xo.hpFreqIndex), kHighPass, hp.data());
COLUMN_LOOP
    for (int i = 0; i < kLanes; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(Mul(lp[i], hp[i]));
        const int e = static_cast<int>((bits >> 23) & 0xFF);
        const int t = static_cast<int>((bits >> 16) & 0x7F);
        out[i] = e < 110 ? -180 : 48 * (e - 127) + ((48 * t) >> 7);
    }
}

// Display rows of one output from its crossover and band curves: the bands
// summed in order at -6 rows per dB, truncated, plus the crossover. The
// curves are 390 columns, so the loops run over the first 388 (a multiple of
// the vector width) and do the last two apart.
constexpr int kBody = kGraphColumns / 4 * 4;

inline void AddBandColumn(float* a, const float* v, int i) { a[i] = static_cast<float>(a[i] - 6.0 * static_cast<double>(v[i])); }

inline int OutputRow(float acc, int log48) {
    const int y = static_cast<int>(acc) + kGraphZeroRow - log48;
    return y >= 176 ? kRowBelow : (y < 0 ? kRowAbove : y);
}

void OutputRowsColumns(const int* __restrict log48, bool eqOn, std::span<const GraphCurve> bands, GraphRows& rows) {
    alignas(16) FloatLanes acc{};
    float* __restrict a = acc.data();
    if (eqOn)
        for (const GraphCurve& c : bands) {
            const float* __restrict v = c.data();
COLUMN_LOOP
            for (int i = 0; i < kBody; ++i) AddBandColumn(a, v, i);
            for (int i = kBody; i < kGraphColumns; ++i) AddBandColumn(a, v, i);
        }
    int* __restrict out = rows.data();
COLUMN_LOOP
    for (int i = 0; i < kBody; ++i) out[i] = OutputRow(a[i], log48[i]);
    for (int i = kBody; i < kGraphColumns; ++i) out[i] = OutputRow(a[i], log48[i]);
}

}  // namespace

// ---------------------------------------------------------------------------

const std::array<float, kGraphColumns>& GraphFreq() {
    static const std::array<float, kGraphColumns> axis = [] {
        std::array<float, kGraphColumns> a{};
        for (int i = 0; i < kGraphColumns; ++i) {
            long double e = i * (1.0L / 390.0L);
            double p = std::pow(1000.0, static_cast<double>(e));
            a[i] = static_cast<float>(20.0 * p);
        }
        return a;
    }();
    return axis;
}

float Section1Magnitude(float fc, int side, float f) { return S1(fc, side, f); }

float Section2Magnitude(float fc, int side, float k, float f) { return S2(fc, side, k, f); }

float FilterMagnitude(int type, float fc, int side, float f) { return Filter(K(), type, fc, side, f); }

float CrossoverMagnitude(int lpType, float lpFreq, int hpType, float hpFreq, float f) {
    return Crossover(K(), lpType, lpFreq, hpType, hpFreq, f);
}

int EqResponseKindOf(int type, int slope) {
    int code = EqKindCode[Clamped(type, 2)];
    if (code == kEqLowShelf6 || code == kEqHighShelf6) code += slope != 0 ? 1 : 0;
    return code;
}

float EqBandMagnitude(int kind, float f, float f0, float invQ, float gainDb) {
    return Evaluate(Prepare(kind, f0, invQ, gainDb), f);
}

int FastLog48(float m) {
    uint32_t bits = std::bit_cast<uint32_t>(m);
    int e = static_cast<int>((bits >> 23) & 0xFF);
    int t = static_cast<int>((bits >> 16) & 0x7F);
    if (e < 110) return -180;
    return 48 * (e - 127) + (48 * t) / 128;
}

int MagnitudeToCrossoverRow(float m) { return CrossoverRow(FastLog48(m)); }

int DbToEqRow(float db) {
    if (!(db == db)) db = 0.0f;
    if (db > 15.0f) db = 15.0f;
    if (db < -15.0f) db = -15.0f;
    return static_cast<int>(std::trunc(88.0 - 6.0 * static_cast<double>(db)));
}

void ComputeBandCurve(const EqBandSettings& band, GraphCurve& out) {
    if (band.gainIndex == GainScale::kZero) {
        out.fill(0.0f);
        return;
    }
    float gain = static_cast<float>((Clamped(band.gainIndex, GainScale::kMax) - 150) * 0.1);
    float f0 = FrequencyScale::ToValue(band.freqIndex);
    float invQ = static_cast<float>(1.0 / QScale::ToValue(band.qIndex));
    const PreparedBand b = Prepare(EqResponseKindOf(band.type, band.slope), f0, invQ, gain);
    if (b.kind == 0) {  // flat: log10(1) everywhere
        out.fill(0.0f);
        return;
    }
    alignas(16) FloatLanes m;
    alignas(16) FloatLanes db;
    if (b.kind == kEqParametric)
        ParametricColumns(b, m.data());
    else
        ShelfColumns(b, m.data());
    DecibelColumns(m.data(), db.data());
    std::copy_n(db.begin(), kGraphColumns, out.begin());
}

void SummedEqRows(std::span<const GraphCurve> bands, GraphRows& rows) {
    for (int i = 0; i < kGraphColumns; ++i) {
        float s = 0.0f;
        for (const GraphCurve& c : bands) s = static_cast<float>(static_cast<double>(s) + c[i]);
        rows[i] = DbToEqRow(s);
    }
}

void CurveRows(const GraphCurve& curve, GraphRows& rows) {
    for (int i = 0; i < kGraphColumns; ++i) rows[i] = DbToEqRow(curve[i]);
}

void CrossoverRows(const CrossoverSettings& xo, GraphRows& rows) {
    alignas(16) IntLanes log48;
    CrossoverLog48Columns(xo, log48.data());
    for (int i = 0; i < kGraphColumns; ++i) rows[i] = CrossoverRow(log48[i]);
}

void OutputRows(const CrossoverSettings& xo, bool eqOn, std::span<const GraphCurve> bands,
                GraphRows& rows) {
    alignas(16) IntLanes log48;
    CrossoverLog48Columns(xo, log48.data());
    OutputRowsColumns(log48.data(), eqOn, bands, rows);
}

int FrequencyIndexColumn(int index) { return static_cast<int>(std::trunc(index * kIndexToColumn + 0.5)); }

int ColumnFrequencyIndex(int column) {
    return Clamped(static_cast<int>(std::trunc(column * kColumnToIndex)), FrequencyScale::kMax);
}

int OutputLabelColumn(int hpIndex, int lpIndex) {
    int x0 = static_cast<int>(std::trunc((hpIndex + lpIndex) * kIndexToColumn * 0.5 + 0.5)) - 6;
    if (x0 < 0) x0 = 0;
    if (x0 + 15 >= kGraphColumns) x0 = kGraphColumns - 15;
    return x0;
}

int GainIndexRow(int gainIndex) { return static_cast<int>(std::trunc(88.0 - (gainIndex - 150) * 0.595)); }

int RowGainIndex(int row) {
    return Clamped(150 - static_cast<int>(std::trunc((row - 88) * 1.6806723)), GainScale::kMax);
}

// ---------------------------------------------------------------------------
// From the model
// ---------------------------------------------------------------------------

namespace {
bool IsChannel(const Module& m) { return m.count >= kInputControlCount; }
}  // namespace

EqBandSettings BandSettings(const Module& m, int band) {
    EqBandSettings s;
    if (!IsChannel(m)) return s;
    band = Clamped(band, ctl::BandCount - 1);
    s.freqIndex = m.value(ctl::BandFreq(band));
    s.qIndex = m.value(ctl::BandQ(band));
    s.gainIndex = m.value(ctl::BandGain(band));
    s.type = m.value(ctl::BandKind(band));
    s.slope = m.value(ctl::BandSlope(band));
    return s;
}

EqBandSettings DynamicBandSettings(const Module& m) {
    EqBandSettings s;
    if (!IsChannel(m)) return s;
    s.freqIndex = m.value(ctl::DynFreq);
    s.qIndex = m.value(ctl::DynQ);
    s.gainIndex = m.value(ctl::DynGain);
    s.type = m.value(ctl::DynKind);
    s.slope = m.value(ctl::DynEqdB);
    return s;
}

CrossoverSettings OutputCrossover(const Module& m) {
    CrossoverSettings x;
    if (m.count < kOutputControlCount) {
        x.hpType = kFilterOff;
        x.lpType = kFilterOff;
        return x;
    }
    x.hpType = m.value(ctl::HPType);
    x.hpFreqIndex = m.value(ctl::HPFreq);
    x.lpType = m.value(ctl::LPType);
    x.lpFreqIndex = m.value(ctl::LPFreq);
    return x;
}

int ComputeBandCurves(const Module& m, BandCurves& curves) {
    if (!IsChannel(m)) {
        curves.count = 1;
        curves.band[0].fill(0.0f);
        return curves.count;
    }
    curves.count = Clamped(m.value(ctl::LastBand), ctl::BandCount - 1) + 1;
    for (int b = 0; b < curves.count; ++b) ComputeBandCurve(BandSettings(m, b), curves.band[b]);
    return curves.count;
}

void ComputeDisplayRows(Model& model, DisplayGraphRows& out, BandCurves& scratch) {
    for (int j = 0; j < kOutputCount; ++j) {
        const Module& m = model.output(j);
        ComputeBandCurves(m, scratch);
        OutputRows(OutputCrossover(m), m.value(ctl::EqOn) != 0, scratch.InUse(), out.rows[j]);
    }
}

// ---------------------------------------------------------------------------
// Cached curves
// ---------------------------------------------------------------------------

void BandCurveCache::UpdateBand(int b, const EqBandSettings& s) {
    const size_t i = static_cast<size_t>(b);
    if (valid_[i] && settings_[i] == s) return;
    ComputeBandCurve(s, curves_.band[i]);
    settings_[i] = s;
    valid_[i] = true;
    ++computed_;
}

const BandCurves& BandCurveCache::Update(const Module& m) {
    if (!IsChannel(m)) {
        curves_.count = 1;
        UpdateBand(0, EqBandSettings{});
        return curves_;
    }
    curves_.count = Clamped(m.value(ctl::LastBand), ctl::BandCount - 1) + 1;
    for (int b = 0; b < curves_.count; ++b) UpdateBand(b, BandSettings(m, b));
    return curves_;
}

const BandCurves& BandCurveCache::Update(std::span<const EqBandSettings> bands) {
    const int n = static_cast<int>(bands.size());
    curves_.count = n < 1 ? 1 : (n > ctl::BandCount ? ctl::BandCount : n);
    for (int b = 0; b < curves_.count; ++b) UpdateBand(b, b < n ? bands[static_cast<size_t>(b)] : EqBandSettings{});
    return curves_;
}

const GraphLog48& CrossoverCache::Update(const CrossoverSettings& xo) {
    if (valid_ && settings_ == xo) return log48_;
    alignas(16) IntLanes log48;
    CrossoverLog48Columns(xo, log48.data());
    std::copy_n(log48.begin(), kGraphColumns, log48_.begin());
    settings_ = xo;
    valid_ = true;
    ++computed_;
    return log48_;
}

void CrossoverRowsFromLog(const GraphLog48& log48, GraphRows& rows) {
    for (int i = 0; i < kGraphColumns; ++i) rows[i] = CrossoverRow(log48[i]);
}

void OutputRowsFromLog(const GraphLog48& log48, bool eqOn, std::span<const GraphCurve> bands, GraphRows& rows) {
    OutputRowsColumns(log48.data(), eqOn, bands, rows);
}

const BandCurves& ResponseCache::Bands(const Module& m) {
    if (IsChannelModix(m.modix) && IsChannel(m)) return channels_[static_cast<size_t>(m.modix - 1)].Update(m);
    return other_.Update(m);
}

const GraphLog48& ResponseCache::Crossover(const Module& out) {
    const int o = IsOutputModix(out.modix) ? out.modix - kFirstOutputModix : 0;
    return crossovers_[static_cast<size_t>(o)].Update(OutputCrossover(out));
}

void ResponseCache::EqRows(const Module& m, GraphRows& rows) { SummedEqRows(Bands(m).InUse(), rows); }

void ResponseCache::CrossoverRows(const Module& out, GraphRows& rows) { CrossoverRowsFromLog(Crossover(out), rows); }

void ResponseCache::DisplayRows(const Model& model, DisplayGraphRows& out) {
    for (int j = 0; j < kOutputCount; ++j) {
        const Module& m = model.output(j);
        const BandCurves& bands = Bands(m);
        OutputRowsFromLog(Crossover(m), m.value(ctl::EqOn) != 0, bands.InUse(), out.rows[static_cast<size_t>(j)]);
    }
}

long ResponseCache::computed() const {
    long n = other_.computed();
    for (const BandCurveCache& c : channels_) n += c.computed();
    for (const CrossoverCache& c : crossovers_) n += c.computed();
    return n;
}

void ResponseCache::Invalidate() {
    other_.Invalidate();
    for (BandCurveCache& c : channels_) c.Invalidate();
    for (CrossoverCache& c : crossovers_) c.Invalidate();
}

}  // namespace qsr
