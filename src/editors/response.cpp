#include "editors/response.h"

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
    PreparedBand b = Prepare(EqResponseKindOf(band.type, band.slope), f0, invQ, gain);
    const auto& axis = GraphFreq();
    for (int i = 0; i < kGraphColumns; ++i)
        out[i] = static_cast<float>(20.0 * std::log10(static_cast<double>(Evaluate(b, axis[i]))));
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
    const Dampings& k = K();
    const auto& axis = GraphFreq();
    float lpFreq = FrequencyScale::ToValue(xo.lpFreqIndex);
    float hpFreq = FrequencyScale::ToValue(xo.hpFreqIndex);
    for (int i = 0; i < kGraphColumns; ++i)
        rows[i] = MagnitudeToCrossoverRow(Crossover(k, xo.lpType, lpFreq, xo.hpType, hpFreq, axis[i]));
}

void OutputRows(const CrossoverSettings& xo, bool eqOn, std::span<const GraphCurve> bands,
                GraphRows& rows) {
    const Dampings& k = K();
    const auto& axis = GraphFreq();
    float lpFreq = FrequencyScale::ToValue(xo.lpFreqIndex);
    float hpFreq = FrequencyScale::ToValue(xo.hpFreqIndex);
    for (int i = 0; i < kGraphColumns; ++i) {
        float acc = 0.0f;
        if (eqOn)
            for (const GraphCurve& c : bands)
                acc = static_cast<float>(acc - 6.0 * static_cast<double>(c[i]));
        int v = FastLog48(Crossover(k, xo.lpType, lpFreq, xo.hpType, hpFreq, axis[i]));
        int y = static_cast<int>(std::trunc(acc)) + kGraphZeroRow - v;
        rows[i] = y >= 176 ? kRowBelow : (y < 0 ? kRowAbove : y);
    }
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
    const Dampings& k = K();
    const auto& axis = GraphFreq();
    const float lpFreq = FrequencyScale::ToValue(xo.lpFreqIndex);
    const float hpFreq = FrequencyScale::ToValue(xo.hpFreqIndex);
    for (int i = 0; i < kGraphColumns; ++i)
        log48_[i] = FastLog48(Crossover(k, xo.lpType, lpFreq, xo.hpType, hpFreq, axis[i]));
    settings_ = xo;
    valid_ = true;
    ++computed_;
    return log48_;
}

void CrossoverRowsFromLog(const GraphLog48& log48, GraphRows& rows) {
    for (int i = 0; i < kGraphColumns; ++i) rows[i] = CrossoverRow(log48[i]);
}

void OutputRowsFromLog(const GraphLog48& log48, bool eqOn, std::span<const GraphCurve> bands, GraphRows& rows) {
    for (int i = 0; i < kGraphColumns; ++i) {
        float acc = 0.0f;
        if (eqOn)
            for (const GraphCurve& c : bands) acc = static_cast<float>(acc - 6.0 * static_cast<double>(c[i]));
        const int y = static_cast<int>(std::trunc(acc)) + kGraphZeroRow - log48[i];
        rows[i] = y >= 176 ? kRowBelow : (y < 0 ? kRowAbove : y);
    }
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
