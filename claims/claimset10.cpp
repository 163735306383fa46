#include "claims/claimset10.h"

#include "claims/percent.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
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

constexpr qint64 kTotfaLength = 307;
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
        // Only a regular file: a FIFO or a device of the name would hold the read for good, and
        // counts as missing.
        if (!platform::openRegularFile(m_file, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            const QFileInfo info(m_file.fileName());
            if (!info.isDir() && !platform::isRegularFile(info.filePath())) throw Error("File not found");
            throw Error("File access denied");
        }
        m_records = m_file.size() / m_length;
    }

    qint64 records() const { return m_records; }

    // Reads up to maxRecords whole records into buffer and gives how many it read, 0 at the end.
    // Bytes after the last whole record are never taken.
    qint64 read(char* buffer, qint64 maxRecords) {
        const qint64 want = std::min(maxRecords, m_records - m_done) * m_length;
        if (want <= 0) return 0;
        qint64 got = 0;
        while (got < want) {
            const qint64 n = m_file.read(buffer + got, want - got);
            if (n < 0) throw Error("Disk read error");
            if (n == 0) break; // the file became shorter while we read it
            got += n;
        }
        const qint64 records = got / m_length;
        m_done += records;
        if (got < want) m_records = m_done; // whatever is left is no whole record any more
        return records;
    }

    // The first record, zero-filled where the file is shorter.
    QByteArray firstRecord() {
        QByteArray record(m_length, '\0');
        qint64 got = 0;
        while (got < m_length) {
            const qint64 n = m_file.read(record.data() + got, m_length - got);
            if (n < 0) throw Error("Disk read error");
            if (n == 0) break;
            got += n;
        }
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

// The rows an order's code counts in: those of its code group that the table has.
struct RowSpan {
    const std::int32_t* rows;
    std::uint32_t size;
};

// Maps the raw twelve bytes of an order's code field to the rows its code counts in. The mapping
// is a pure function of those bytes, and a month repeats a few thousand codes over a million
// orders, so a small open-addressing table in front of the index saves the trimming,
// upper-casing and allocation of a lookup per order, and the walk through the group.
class CodeLookup {
  public:
    CodeLookup(const CodeIndex& index, int tableRows)
        : m_index(index), m_tableRows(tableRows), m_pairs(1 << 10, 0), m_slots(1 << 10) {
        for (int i = 0; i < index.size(); ++i) {
            const QByteArray key = text::upper(index.key(i));
            if (key.size() >= 2) {
                const unsigned k = pair(key[0], key[1]);
                m_pairs[k >> 6] |= std::uint64_t(1) << (k & 63);
            }
        }
    }

    RowSpan find(const char* field) {
        // A field that starts with two bytes above 32 holds a code that starts with them, so it
        // can only match a key that starts with them too: most orders (drugs, fees) stop here.
        if (static_cast<unsigned char>(field[0]) > 32 && static_cast<unsigned char>(field[1]) > 32) {
            const unsigned k = pair(field[0], field[1]);
            if (!(m_pairs[k >> 6] >> (k & 63) & 1)) return {nullptr, 0};
        }
        std::uint64_t a;
        std::uint32_t b;
        std::memcpy(&a, field, 8);
        std::memcpy(&b, field + 8, 4);
        size_t mask = m_slots.size() - 1;
        size_t i = hash(a, b) & mask;
        for (;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (!s.used) break;
            if (s.a == a && s.b == b) return {m_rows.data() + s.begin, s.size};
        }

        const TgroupNo* group = m_index.find(text::upper(text::trimmed(fieldText(field, kCodeWidth))));
        const bool full = (m_used + 1) * 2 > m_slots.size() && m_slots.size() >= kMaxSlots;
        std::vector<std::int32_t>& rows = full ? m_scratch : m_rows;
        if (full) m_scratch.clear(); // enough codes remembered; this one is looked up each time
        const auto begin = static_cast<std::uint32_t>(rows.size());
        if (group)
            for (const std::int32_t r : group->rows)
                if (r >= 0 && r < m_tableRows)
                    rows.push_back(r); // a failed save can leave rows the table lacks
        const auto size = static_cast<std::uint32_t>(rows.size()) - begin;
        if (full) return {m_scratch.data(), size};

        if ((m_used + 1) * 2 > m_slots.size()) {
            grow();
            mask = m_slots.size() - 1;
            for (i = hash(a, b) & mask; m_slots[i].used; i = (i + 1) & mask) {
            }
        }
        m_slots[i] = {a, b, begin, size, true};
        ++m_used;
        return {m_rows.data() + begin, size};
    }

  private:
    struct Slot {
        std::uint64_t a = 0;     // the code field's bytes 0-7
        std::uint32_t b = 0;     // and 8-11
        std::uint32_t begin = 0; // its rows in m_rows
        std::uint32_t size = 0;
        bool used = false;
    };
    static constexpr size_t kMaxSlots = size_t(1) << 17;

    // Two bytes as the upper-cased code holds them.
    static unsigned pair(char c0, char c1) {
        const auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
        return (unsigned(up(c0)) << 8) | up(c1);
    }

    // Every bit of the code reaches the low bits that pick the slot (codes differ mostly in
    // their last digits).
    static size_t hash(std::uint64_t a, std::uint32_t b) {
        std::uint64_t h = a ^ (std::uint64_t(b) * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return static_cast<size_t>(h ^ (h >> 33));
    }
    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (!s.used) continue;
            size_t i = hash(s.a, s.b) & mask;
            while (m_slots[i].used)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    const CodeIndex& m_index;
    const int m_tableRows;
    std::vector<std::uint64_t> m_pairs; // one bit per first two bytes of a key
    std::vector<Slot> m_slots;
    std::vector<std::int32_t> m_rows;
    std::vector<std::int32_t> m_scratch;
    size_t m_used = 0;
};

QByteArray readTotfa(const QString& folder) {
    RecordFile totfa(folder, QStringLiteral("totfa.10"), kTotfaLength);
    return totfa.firstRecord();
}

} // namespace

QByteArray claimMonthOfSet(const QString& folder) {
    return fieldText(readTotfa(folder).constData() + kMonthAt, kMonthWidth);
}

QByteArray claimMonthOfTotfa(const QString& filePath) {
    QFile file(filePath);
    if (!platform::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(filePath)) throw Error("File not found");
        throw Error("File access denied");
    }
    QByteArray record(kTotfaLength, '\0');
    qint64 got = 0;
    while (got < kTotfaLength) {
        const qint64 n = file.read(record.data() + got, kTotfaLength - got);
        if (n < 0) throw Error("Disk read error");
        if (n == 0) break;
        got += n;
    }
    return fieldText(record.constData() + kMonthAt, kMonthWidth);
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

    // Signed 32-bit arithmetic as the counts are shown; the wrap of an absurd field is defined.
    const auto denominator = static_cast<std::int32_t>(static_cast<std::uint32_t>(claimed) -
                                                       static_cast<std::uint32_t>(excludedCases));
    host.setLabel(Host::Label::Excluded, text::big5("排除件數:") + text::decimal(excludedCases) +
                                             text::big5("  分母=") + text::decimal(denominator));

    RecordFile ordfa(folder, QStringLiteral("ordfa.10"), kOrdfaLength);
    host.setProgressPosition(0);
    host.setProgressMaximum(static_cast<int>(std::min<qint64>(ordfa.records(), INT_MAX)));

    // The counts are kept here and written into the cells whenever the read ends; since every
    // read starts from the reset, the cells then hold what counting cell by cell would give.
    const int rows = table.size();
    std::vector<std::int64_t> counts(static_cast<size_t>(rows), 0);
    bool reached = false;
    auto writeCounts = [&] {
        for (int r = 0; r < rows; ++r) {
            if (counts[r] == 0) continue;
            table.setCount(r, text::decimal(counts[r]));
            // A denominator of 0 leaves every percentage at the reset text.
            if (denominator != 0)
                table.setPercent(
                    r, percentText(static_cast<std::int32_t>(std::min<std::int64_t>(counts[r], INT32_MAX)),
                                   denominator));
        }
    };

    CodeLookup lookup(index, rows);
    // Which order type bytes count: the digits, without 4 while non-priced orders are left out.
    std::array<bool, 256> countable{};
    for (int d = '0'; d <= '9'; ++d)
        countable[size_t(d)] = !(d == '4' && options.noC1);
    try {
        forEachRecord(ordfa, kOrdfaLength, [&](const char* record) {
            if (!(options.unuseDT05 && isExcluded(record + kCaseTypeAt))) {
                for (int s = 0; s < kSlotCount; ++s) {
                    const char* slot = record + kSlotAt + s * kSlotWidth;
                    if (!countable[static_cast<unsigned char>(slot[0])]) continue;
                    const RowSpan hit = lookup.find(slot + 1);
                    for (std::uint32_t k = 0; k < hit.size; ++k)
                        ++counts[static_cast<size_t>(hit.rows[k])];
                    reached |= hit.size != 0;
                }
            }
            host.stepProgressBy(1);
        });
    } catch (...) {
        writeCounts();
        throw;
    }
    writeCounts();
    if (denominator == 0 && reached) throw Error("Floating point division by zero");
}

} // namespace taly
