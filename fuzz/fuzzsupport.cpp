/*
 * Reports a broken property on stderr and aborts the process.
 */
#include "fuzz/targets.h"

#include <cstdio>
#include <cstdlib>

namespace taly::fuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

} // namespace taly::fuzz
