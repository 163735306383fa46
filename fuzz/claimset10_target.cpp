/*
 * Cuts the fuzz input into the three files of a .10 claim set, writes them to the shared scratch
 * folder, and runs the counting and then the month lookup over them. An error may end either call,
 * but its text must be one that checkError knows. The count table is checked in both cases.
 */
#include "claims/claimset10.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace taly::fuzz {
namespace {

// The old file goes first because the folder outlives one input. A size of 0 still makes an empty
// file, which differs from leaving it out.
void put(const QString& path, const std::uint8_t* data, std::size_t size, bool leaveOut) {
    QFile::remove(path);
    if (leaveOut) return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        fail("cannot write a claim file");
}

} // namespace

int claimSet10(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t flags = data[0];
    std::size_t totfa = data[1] | (std::size_t(data[2]) << 8);
    std::size_t dtlfa = data[3] | (std::size_t(data[4]) << 8);
    data += 5;
    size -= 5;
    totfa = std::min(totfa, size);
    // The sizes are cut in file order: with 10 bytes left, sizes 8 and 5 become 8 and 2, and
    // ordfa.10 is empty.
    dtlfa = std::min(dtlfa, size - totfa);

    const QString folder = scratch().path() + QLatin1Char('/');
    // The case file under another letter case now and then: names match without regard to it.
    put(folder + QStringLiteral("totfa.10"), data, totfa, flags & 4);
    // put removes only the spelling it is given, so the other one could remain from an earlier
    // input.
    QFile::remove(folder + QStringLiteral("dtlfa.10"));
    QFile::remove(folder + QStringLiteral("DTLFA.10"));
    put(folder + ((flags & 32) ? QStringLiteral("DTLFA.10") : QStringLiteral("dtlfa.10")), data + totfa,
        dtlfa, flags & 8);
    put(folder + QStringLiteral("ordfa.10"), data + totfa + dtlfa, size - totfa - dtlfa, flags & 16);

    CountOptions options;
    options.unuseDT05 = flags & 1;
    options.noC1 = flags & 2;
    Window window;
    try {
        CountClaimSet(folder, options, window.excluded, window.index, window.table, window.host);
        claimMonthOfSet(folder);
    } catch (const Error& e) {
        checkError(e);
    }
    window.check();
    return 0;
}

} // namespace taly::fuzz
