#pragma once
// A check that holds in every build: a fuzz target reports a broken promise by
// aborting, which libFuzzer records as a crash and the replay test as a failure.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
