#include "claims/claimset10.h"

#include "claims/tally.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/filereading.h"
#include "core/host.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace taly {
namespace {

constexpr qint64 kTotfaLength = kTotfaRecordLength;
constexpr qint64 kDtlfaLength = 248;
constexpr qint64 kOrdfaLength = 380;

constexpr int kMonthAt = 12, kMonthWidth = 5;
constexpr int kClaimedAt = 272, kClaimedWidth = 8;
constexpr int kCaseTypeAt = 18, kCaseTypeWidth = 2;
constexpr int kSlotCount = 5, kSlotAt = 50, kSlotWidth = 66, kCodeWidth = 12;

// Whole records in blocks of about 256 KiB per read call: few system calls, and a block stays in
// the processor's cache while its records are counted.
constexpr qint64 kBlockBytes = 256 << 10;

// A field's text ends at its first NUL.
QByteArray fieldText(const char* p, int width) {
    return QByteArray(p, static_cast<qsizetype>(qstrnlen(p, static_cast<uint>(width))));
}

// A fixed-length record file opened for reading only. Errors carry the texts the default
// error box shows for file errors.
class RecordFile {
  public:
    RecordFile(const QString& folder, const QString& name, qint64 recordLength)
        : m_file(findFileIgnoreCase(folder, name)), m_length(recordLength) {
        openForReading(m_file, QIODevice::Unbuffered);
        m_records = m_file.size() / m_length;
    }

    qint64 records() const { return m_records; }

    // Reads up to maxRecords whole records into buffer and gives how many it read, 0 at the end.
    // Bytes after the last whole record are never taken.
    qint64 read(char* buffer, qint64 maxRecords) {
        const qint64 want = std::min(maxRecords, m_records - m_done) * m_length;
        if (want <= 0) return 0;
        const qint64 got = readFull(m_file, buffer, want); // short when the file became shorter
        const qint64 records = got / m_length;
        m_done += records;
        if (got < want) m_records = m_done; // whatever is left is no whole record any more
        return records;
    }

    // The first record, zero-filled where the file is shorter.
    QByteArray firstRecord() {
        QByteArray record(m_length, '\0');
        readFull(m_file, record.data(), m_length);
        return record;
    }

  private:
    QFile m_file;
    qint64 m_length;
    qint64 m_records = 0;
    qint64 m_done = 0;
};

// Reads a file block by block, handing each whole record to visit.
template <typename Visit> void forEachRecord(RecordFile& file, qint64 length, Visit&& visit) {
    const qint64 perBlock = std::max<qint64>(1, kBlockBytes / length);
    std::vector<char> buffer(static_cast<size_t>(perBlock * length));
    while (const qint64 n = file.read(buffer.data(), perBlock))
        for (qint64 i = 0; i < n; ++i)
            visit(buffer.data() + i * length);
}

// The excluded-case test, remembered per two-byte field value: a month has a handful of
// distinct case types, so the list is consulted once for each of them.
class ExcludedTest {
  public:
    explicit ExcludedTest(const CaseTypeList& list) : m_list(list), m_memo(1 << 16, 0) {}
    bool operator()(const char* field) {
        const unsigned key =
            (static_cast<unsigned char>(field[0]) << 8) | static_cast<unsigned char>(field[1]);
        signed char& m = m_memo[key];
        if (m == 0) m = m_list.contains(fieldText(field, kCaseTypeWidth)) ? 1 : -1;
        return m > 0;
    }

  private:
    const CaseTypeList& m_list;
    std::vector<signed char> m_memo;
};

QByteArray readTotfa(const QString& folder) {
    RecordFile totfa(folder, QStringLiteral("totfa.10"), kTotfaLength);
    return totfa.firstRecord();
}

} // namespace

QByteArray claimMonthOfSet(const QString& folder) {
    return claimMonthOfTotfaRecord(readTotfa(folder));
}

QByteArray claimMonthOfTotfa(const QString& filePath) {
    QFile file(filePath);
    openForReading(file, QIODevice::Unbuffered);
    QByteArray record(kTotfaLength, '\0');
    readFull(file, record.data(), kTotfaLength);
    return claimMonthOfTotfaRecord(record);
}

QByteArray claimMonthOfTotfaRecord(QByteArrayView record) {
    if (record.size() <= kMonthAt) return {};
    return fieldText(record.data() + kMonthAt,
                     static_cast<int>(std::min<qsizetype>(record.size() - kMonthAt, kMonthWidth)));
}

void CountClaimSet(const QString& folder, const CountOptions& options, const CaseTypeList& excluded,
                   const CodeIndex& index, IndicatorTable& table, Host& host) {
    const QByteArray totfa = readTotfa(folder);
    host.setLabel(Host::Label::ClaimMonth,
                  text::big5("申報年月:") + fieldText(totfa.constData() + kMonthAt, kMonthWidth));
    const std::int32_t claimed =
        text::decimalOrZero(fieldText(totfa.constData() + kClaimedAt, kClaimedWidth));
    host.setLabel(Host::Label::ClaimedCases, text::big5("申報件數(含慢箋):") + text::decimal(claimed));
    table.resetCounts();

    ExcludedTest isExcluded(excluded);
    qint64 caseRecords = 0;
    std::int32_t excludedCases = 0;
    {
        RecordFile dtlfa(folder, QStringLiteral("Dtlfa.10"), kDtlfaLength);
        forEachRecord(dtlfa, kDtlfaLength, [&](const char* record) {
            ++caseRecords;
            if (options.unuseDT05 && isExcluded(record + kCaseTypeAt)) ++excludedCases;
        });
    }
    if (caseRecords != claimed) host.errorBox(text::big5("總件數不符"));

    const std::int32_t denominator = denominatorOf(claimed, excludedCases);
    showDenominator(host, excludedCases, denominator);

    RecordFile ordfa(folder, QStringLiteral("ordfa.10"), kOrdfaLength);
    host.setProgressPosition(0);
    host.setProgressMaximum(static_cast<int>(std::min<qint64>(ordfa.records(), INT_MAX)));

    RowTally tally(table);
    CodeLookup lookup(index, table.size());
    // Which order type bytes count: the digits, without 4 while non-priced orders are left out.
    std::array<bool, 256> countable{};
    for (int d = '0'; d <= '9'; ++d)
        countable[size_t(d)] = !(d == '4' && options.noC1);
    try {
        forEachRecord(ordfa, kOrdfaLength, [&](const char* record) {
            if (!(options.unuseDT05 && isExcluded(record + kCaseTypeAt))) {
                for (int s = 0; s < kSlotCount; ++s) {
                    const char* slot = record + kSlotAt + s * kSlotWidth;
                    if (countable[static_cast<unsigned char>(slot[0])])
                        tally.add(lookup.findInField(slot + 1, kCodeWidth));
                }
            }
            host.stepProgressBy(1);
        });
    } catch (...) {
        // What was counted before the failure stays shown.
        tally.writeCounts();
        tally.writePercents(denominator);
        throw;
    }
    tally.writeCounts();
    tally.finish(denominator);
}

} // namespace taly
