// The libFuzzer entry of one target; CMake names the body with TALY_FUZZ_BODY.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return taly::fuzz::TALY_FUZZ_BODY(data, size);
}
