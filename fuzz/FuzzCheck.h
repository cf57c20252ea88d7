/*
 * A check for fuzz targets: a property that must hold for every input (a round trip, a bound)
 * aborts with a message when it does not, which libFuzzer and the replay driver both report
 * as a failure.  Kept apart from assert() so that release builds check too.
 */
#ifndef KP_FUZZCHECK_H
#define KP_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define KP_FUZZ_CHECK(cond)                                                                  \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

#endif /* KP_FUZZCHECK_H */
