// Fitting a full nine-filter EQ text onto a channel: what the import dialog
// costs each time the user opens a file.

#include <benchmark/benchmark.h>

#include <string>

#include "editors/eq_fit.h"
#include "model/model.h"

namespace {

const char* kNineFilters =
    "Preamp: -6.2 dB\n"
    "Filter 1: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.70\n"
    "Filter 2: ON PK Fc 180 Hz Gain -3.1 dB Q 1.20\n"
    "Filter 3: ON PK Fc 420 Hz Gain 2.2 dB Q 0.80\n"
    "Filter 4: ON PK Fc 1150 Hz Gain -1.6 dB Q 2.10\n"
    "Filter 5: ON PK Fc 2700 Hz Gain 3.9 dB Q 1.90\n"
    "Filter 6: ON PK Fc 4400 Hz Gain -4.4 dB Q 3.50\n"
    "Filter 7: ON PK Fc 6500 Hz Gain 2.5 dB Q 4.00\n"
    "Filter 8: ON PK Fc 9000 Hz Gain -2.0 dB Q 2.00\n"
    "Filter 9: ON HSC Fc 10000 Hz Gain 3.5 dB Q 0.70\n";

void BM_EqFitNineFilters(benchmark::State& state) {
    qsr::Model model;
    for (auto _ : state) {
        qsr::EqFit fit = qsr::FitEqFilters(kNineFilters, model, 5);
        benchmark::DoNotOptimize(fit.maxDifferenceDb);
    }
}
BENCHMARK(BM_EqFitNineFilters)->Unit(benchmark::kMillisecond);

}  // namespace
