/*
 * Resolves order codes to table rows through a hash table filled on demand, adds up the hits per
 * row and turns the totals into count and percentage cells. Each span from a lookup has to be
 * added to the tally before the next lookup, which may move the rows it points to. The counts are
 * written by their own call before finishing, because finishing writes percentages only and can
 * throw on a denominator of 0.
 */
#include "claims/tally.h"

#include "claims/percent.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/host.h"
#include "core/indicatortable.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace taly {
CodeLookup::CodeLookup(const CodeIndex& index, int tableRows)
    : m_index(index), m_tableRows(tableRows), m_pairs(1 << 10, 0), m_slots(1 << 10) {
    for (int i = 0; i < index.size(); ++i) {
        const QByteArray key = text::upper(index.key(i));
        if (key.size() >= 2) {
            const unsigned k =
                (unsigned(static_cast<unsigned char>(key[0])) << 8) | static_cast<unsigned char>(key[1]);
            // The upper bits pick one of 1024 words and the low six a bit in it: "A1" is 0x4131,
            // so word 260, bit 49.
            m_pairs[k >> 6] |= std::uint64_t(1) << (k & 63);
        }
    }
}

RowSpan CodeLookup::rowsOf(const QByteArray& upperCode, std::vector<std::int32_t>& into) {
    const TgroupNo* group = m_index.find(upperCode);
    const auto begin = static_cast<std::uint32_t>(into.size());
    if (group)
        for (const std::int32_t r : group->rows)
            if (r >= 0 && r < m_tableRows) into.push_back(r); // a failed save can leave rows the table lacks
    // The pointer is formed only after the last push_back, which may have moved the storage. A
    // code without a group gives an empty span.
    return {into.data() + begin, static_cast<std::uint32_t>(into.size()) - begin};
}

template <typename UpperCode> RowSpan CodeLookup::lookUp(Slot key, UpperCode&& upperCode) {
    if (const Slot* s = kept(key)) return {m_rows.data() + s->begin, s->count};
    size_t mask = m_slots.size() - 1;
    size_t i = hash(key) & mask;
    while (m_slots[i].used)
        i = (i + 1) & mask;
    // At most half the slots fill up: 1024 slots take 512 keys and the 513th doubles them. The
    // free slots are what ends the probe loops.
    if ((m_used + 1) * 2 > m_slots.size()) {
        if (m_slots.size() >= kMaxSlots) { // enough codes kept; this one is looked up each time
            m_scratch.clear();
            return rowsOf(upperCode(), m_scratch);
        }
        grow();
        // Growing places the slots anew, so the free index found above no longer holds.
        mask = m_slots.size() - 1;
        for (i = hash(key) & mask; m_slots[i].used; i = (i + 1) & mask) {
        }
    }
    const RowSpan rows = rowsOf(upperCode(), m_rows);
    // Kept as an offset because m_rows may move as it grows. A code without rows is kept too, with
    // count 0, and so isn't asked of the index again.
    key.begin = static_cast<std::uint32_t>(rows.rows - m_rows.data());
    key.count = rows.size;
    key.used = true;
    m_slots[i] = key;
    ++m_used;
    return rows;
}

RowSpan CodeLookup::find(QByteArrayView code) {
    const qsizetype n = code.size();
    // A code can only equal a key that starts with the same two bytes.
    if (n >= 2 && !mayStart(code[0], code[1])) return {};
    // A longer code doesn't fit the two key words, so it bypasses the table.
    if (n > kKeyBytes) {
        m_scratch.clear();
        return rowsOf(text::upper(code.toByteArray()), m_scratch);
    }
    char bytes[kKeyBytes] = {};
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(upperByte(code[i]));
    Slot key;
    std::memcpy(key.words, bytes, kKeyBytes);
    key.size = static_cast<std::uint32_t>(n);
    return lookUp(key, [&] { return QByteArray(bytes, n); });
}

RowSpan CodeLookup::findField(const char* field, int width) {
    Q_ASSERT(width >= 2 && width <= kKeyBytes);
    Slot key;
    std::memcpy(key.words, field, static_cast<size_t>(width));
    // The flag keeps a raw field from matching an upper-cased code with the same bytes. One code
    // padded or cased differently takes several slots, all leading to the same rows.
    key.size = static_cast<std::uint32_t>(width) | kFieldKey;
    return lookUp(key, [&] {
        const auto n = static_cast<qsizetype>(qstrnlen(field, static_cast<uint>(width)));
        return text::upper(text::trimmedView(QByteArrayView(field, n)).toByteArray());
    });
}

void CodeLookup::grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    // Kept keys are distinct, so the first free slot will do without comparing. Their offsets into
    // m_rows stay valid.
    for (const Slot& s : old) {
        if (!s.used) continue;
        size_t i = hash(s) & mask;
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

RowTally::RowTally(IndicatorTable& table) : m_table(table), m_counts(static_cast<size_t>(table.size()), 0) {}

bool RowTally::anyCounted() const {
    return std::any_of(m_counts.begin(), m_counts.end(), [](std::int64_t c) { return c > 0; });
}

void RowTally::writeCounts() {
    if (!m_dirty) return;
    // The cells receive running totals, so writing again later replaces them and adds nothing
    // twice. Rows without a hit keep their reset text.
    for (size_t r = 0; r < m_counts.size(); ++r)
        if (m_counts[r] > 0) m_table.setCount(static_cast<int>(r), text::decimal(m_counts[r]));
    m_dirty = false;
}

void RowTally::writePercents(std::int32_t denominator) {
    if (denominator == 0) return;
    for (size_t r = 0; r < m_counts.size(); ++r)
        if (m_counts[r] > 0)
            m_table.setPercent(
                static_cast<int>(r),
                percentText(static_cast<std::int32_t>(std::min<std::int64_t>(m_counts[r], INT32_MAX)),
                            denominator));
}

void RowTally::finish(std::int32_t denominator) {
    // Every order is counted before a denominator of 0 is reported, and every percentage then
    // stays at the reset text.
    if (denominator == 0 && anyCounted()) throw Error("Floating point division by zero");
    // With a denominator of 0 this is reached only when nothing was counted, and it then writes
    // nothing.
    writePercents(denominator);
}

std::int32_t denominatorOf(std::int32_t claimed, std::int32_t excludedCases) {
    // Subtracting as unsigned avoids signed overflow; 3 claimed less 5 excluded still gives -2.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(claimed) -
                                     static_cast<std::uint32_t>(excludedCases));
}

void showDenominator(Host& host, std::int32_t excludedCases, std::int32_t denominator) {
    host.setLabel(Host::Label::Excluded, text::big5("排除件數:") + text::decimal(excludedCases) +
                                             text::big5("  分母=") + text::decimal(denominator));
}

} // namespace taly
