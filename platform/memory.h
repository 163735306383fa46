#pragma once

#include <cstddef>

namespace taly::platform {

// Asks for large pages behind a large buffer that is about to be filled, so that filling it
// does not fault once per small page. Only advice: nothing changes where it is not supported.
void adviseLargePages(char* data, std::size_t size);

} // namespace taly::platform
