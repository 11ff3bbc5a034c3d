// qsr-full-bank OUT.qsr [SEED]: writes a preset bank with all 60 slots in
// use, each preset a different variation of the start-up settings, for the
// transfer benchmarks (a full bank is the longest transfer a unit makes).

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "files/chunks.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"

int main(int argc, char** argv) {
    using namespace qsr;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: qsr-full-bank OUT.qsr [SEED]\n");
        return 2;
    }
    std::mt19937 rng(argc == 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u);
    Model model;
    Banks banks(model);
    for (int n = 0; n < kSlotsPerBank; ++n) {
        // A good part of the inputs' and outputs' parameters differ from the
        // preset before, so the bank is close to the largest a unit holds.
        for (int k = 0; k < 300; ++k) {
            const int modix = 1 + static_cast<int>(rng() % 10);
            Module& mod = *model.module(modix);
            const int mcix = 1 + static_cast<int>(rng() % static_cast<unsigned>(mod.count - 1));
            ModuleControl& c = mod.control(mcix);
            if (c.max > 0 && c.IsEditable()) c.SetValue(static_cast<int>(rng() % static_cast<unsigned>(c.max + 1)), REASON_MODEL);
        }
        model.ProcessChanges();
        banks.StorePreset(kBankInternal, n);
        banks.SetPresetName(kBankInternal, n, "BENCH" + std::to_string(n + 1));
    }
    const int err = SavePresetFile(banks, kBankInternal, argv[1]);
    if (err != kErrNone) {
        std::fprintf(stderr, "qsr-full-bank: %s: %s\n", argv[1], FileErrorText(0, err, 1).c_str());
        return 1;
    }
    return 0;
}
