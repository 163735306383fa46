/*
 * Advises the kernel to use large pages for the whole 2 MiB blocks inside a buffer, leaving its
 * uneven ends alone.
 */
#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace taly::platform {

void adviseLargePages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    if (size < 2 * kLarge) return;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    // A buffer from 3 to 9 MiB is advised from 4 to 8.
    const std::uintptr_t begin = (at + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (at + size) & ~(kLarge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace taly::platform
