/*
 * Builds the three files of a claim set as runs of fixed-length records. Each record starts as a
 * block of fill bytes, optionally gets its line end, and then has its fields copied over it at
 * fixed offsets. write() joins the records and tails in memory and stores one file after the
 * other.
 */
#include "tests/support/claimset10writer.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace taly::test {
namespace {

// Cuts a value that is too long and pads a short one on the right, so neighbouring fields stay
// untouched.
void put(char* record, int at, int width, const QByteArray& value, char pad) {
    const int n = std::min<int>(width, static_cast<int>(value.size()));
    std::memcpy(record + at, value.constData(), static_cast<size_t>(n));
    std::memset(record + at + n, pad, static_cast<size_t>(width - n));
}

QByteArray blankRecord(int length, char fill, bool lineEnds) {
    QByteArray r(length, fill);
    // The line end replaces the last two bytes and adds none: a 307-byte record has it at 305 and
    // 306.
    if (lineEnds) {
        r[length - 2] = '\r';
        r[length - 1] = '\n';
    }
    return r;
}

bool writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    // Leaving a file out counts as success, so write() goes on with the next.
    if (name.isEmpty()) return true;
    QFile f(QDir(folder).filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

void ClaimSet10Writer::setClaimed(int cases) {
    // 42 becomes "00000042". A number of more than eight digits is not shortened here; put() later
    // keeps its first eight.
    claimedField = QByteArray::number(cases).rightJustified(8, '0');
}

void ClaimSet10Writer::addCases(int n, const QByteArray& caseType) {
    for (int i = 0; i < n; ++i)
        caseTypes.append(caseType);
}

QByteArray ClaimSet10Writer::totfaRecord(const QByteArray& month, const QByteArray& claimedField, char fill,
                                         bool lineEnds) {
    QByteArray r = blankRecord(kTotfaLength, fill, lineEnds);
    put(r.data(), 12, 5, month, fill);
    put(r.data(), 272, 8, claimedField, fill);
    return r;
}

QByteArray ClaimSet10Writer::dtlfaRecord(const QByteArray& caseType, char fill, bool lineEnds) {
    QByteArray r = blankRecord(kDtlfaLength, fill, lineEnds);
    put(r.data(), 18, 2, caseType, fill);
    return r;
}

void ClaimSet10Writer::putOrdfaFields(char* record, const OrderRecord& order, char fill) {
    put(record, 18, 2, order.caseType, fill);
    // Slots after the fifth are ignored. Slot 4 starts at 50 + 66 * 4 = 314, and its code ends at
    // byte 326.
    for (int s = 0; s < std::min<int>(5, static_cast<int>(order.slots.size())); ++s) {
        char* slot = record + 50 + 66 * s;
        slot[0] = order.slots[s].type;
        // Codes are padded with blanks even when the fill byte is another one.
        put(slot, 1, 12, order.slots[s].code, ' ');
    }
}

QByteArray ClaimSet10Writer::ordfaRecord(const OrderRecord& order, char fill, bool lineEnds) {
    // A line end lands in the unread tail of slot 4.
    QByteArray r = blankRecord(kOrdfaLength, fill, lineEnds);
    putOrdfaFields(r.data(), order, fill);
    return r;
}

bool ClaimSet10Writer::write(const QString& folder) const {
    QByteArray totfa;
    if (!totfaEmpty) totfa = totfaRecord(month, claimedField, fill, lineEnds);
    totfa += totfaTail;

    QByteArray dtlfa;
    dtlfa.reserve(caseTypes.size() * kDtlfaLength + dtlfaTail.size());
    for (const QByteArray& t : caseTypes)
        dtlfa += dtlfaRecord(t, fill, lineEnds);
    dtlfa += dtlfaTail;

    QByteArray ordfa;
    ordfa.reserve(orders.size() * kOrdfaLength + ordfaTail.size());
    for (const OrderRecord& o : orders)
        ordfa += ordfaRecord(o, fill, lineEnds);
    ordfa += ordfaTail;

    // Stops at the first failure; files already written stay in the folder.
    return writeFile(folder, totfaName, totfa) && writeFile(folder, dtlfaName, dtlfa) &&
           writeFile(folder, ordfaName, ordfa);
}

} // namespace taly::test
