/*
 * Divides the magnitudes in 64-bit integers and builds the text from one quotient, putting the
 * sign back last.
 */
#include "claims/percent.h"

#include "core/errors.h"

#include <cstdlib>

namespace taly {

QByteArray percentText(std::int32_t count, std::int32_t denominator) {
    if (denominator == 0) throw Error("Floating point division by zero");
    // Hundredths of a percent: count * 10000 / denominator, rounded half away from zero.
    const std::int64_t num = static_cast<std::int64_t>(count) * 10000;
    const std::int64_t den = denominator;
    const bool negative = (num < 0) != (den < 0) && num != 0;
    const std::int64_t an = std::llabs(num), ad = std::llabs(den);
    std::int64_t q = an / ad;
    // 23 against 160 gives q 1437 and remainder 80; twice 80 reaches 160, so q becomes 1438.
    if ((an % ad) * 2 >= ad) ++q;
    QByteArray whole = QByteArray::number(static_cast<qlonglong>(q / 100));
    if (whole.size() < 2) whole.prepend('0');
    QByteArray frac = QByteArray::number(static_cast<qlonglong>(q % 100));
    if (frac.size() < 2) frac.prepend('0');
    QByteArray r;
    // A negative share that rounds to nothing, such as -1 against 30000, shows no minus.
    if (negative && q != 0) r += '-';
    r += whole + '.' + frac + '%';
    return r;
}

} // namespace taly
