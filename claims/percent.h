#pragma once

#include <QByteArray>
#include <cstdint>

namespace taly {

// The share of the counted cases as shown in the table: count / denominator * 100 with at least
// two digits before the point and exactly two after it, a half rounded away from zero, and "%".
// Computed exactly in integers, so 23 against 160 is 14.38% (the double 14.374999... would not
// round up). A denominator of 0 raises "Floating point division by zero".
QByteArray percentText(std::int32_t count, std::int32_t denominator);

} // namespace taly
