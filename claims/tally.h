#pragma once

#include "core/text.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstring>
#include <vector>

// The counting that both claim readers share: which rows an order's code counts in, the counts
// and percentages written into the table, and the denominator they are taken against.
namespace taly {

class CodeIndex;
class Host;
class IndicatorTable;

// The rows an order's code counts in: those of its code group that the table has.
struct RowSpan {
    const std::int32_t* rows = nullptr;
    std::uint32_t size = 0;
};

// Order codes to the rows they count in. A month repeats a few thousand codes over a million
// orders, so each code is looked up in the index once and kept, upper-cased, in a small open
// table; a quick test of its first two bytes turns most codes (drugs, fees) away before that.
class CodeLookup {
  public:
    CodeLookup(const CodeIndex& index, int tableRows);
    // code: the order's code without its surrounding bytes of value 32 or less, in any case.
    // The span is good until the next call.
    RowSpan find(QByteArrayView code);
    // A code in a fixed-width field of at most 16 bytes: up to its first NUL, without the bytes
    // of value 32 or less around it. The field's own bytes are the key, so that a .10 set, which
    // asks this for every order slot, needs no trimming or upper-casing once a field is known.
    RowSpan findInField(const char* field, int width) {
        if (static_cast<unsigned char>(field[0]) > 32 && static_cast<unsigned char>(field[1]) > 32 &&
            !mayStart(field[0], field[1]))
            return {};
        Slot key;
        std::memcpy(key.words, field, static_cast<size_t>(width));
        key.size = static_cast<std::uint32_t>(width) | kFieldKey;
        if (const Slot* s = kept(key)) return {m_rows.data() + s->begin, s->count};
        return findField(field, width);
    }

  private:
    struct Slot {
        std::uint64_t words[2] = {}; // the upper-cased code, zero-filled
        std::uint32_t size = 0;
        std::uint32_t begin = 0; // its rows in m_rows
        std::uint32_t count = 0;
        bool used = false;
    };
    static constexpr qsizetype kKeyBytes = 16;
    static constexpr size_t kMaxSlots = size_t(1) << 17;
    static constexpr std::uint32_t kFieldKey = 1u << 31; // in Slot::size: the key is a raw field

    static unsigned char upperByte(char c) {
        return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    // Whether some key starts with the two bytes (in any case).
    bool mayStart(char c0, char c1) const {
        const unsigned k = (unsigned(upperByte(c0)) << 8) | upperByte(c1);
        return m_pairs[k >> 6] >> (k & 63) & 1;
    }
    // Every bit of the code reaches the low bits that pick the slot (codes differ mostly in their
    // last digits).
    static size_t hash(const Slot& key) {
        std::uint64_t h = key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15ull) ^ key.size;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return static_cast<size_t>(h ^ (h >> 33));
    }
    const Slot* kept(const Slot& key) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (!s.used) return nullptr;
            if (s.size == key.size && s.words[0] == key.words[0] && s.words[1] == key.words[1]) return &s;
        }
    }
    RowSpan findField(const char* field, int width);
    // The kept rows of the key, or those the index gives for the code, kept under the key.
    template <typename UpperCode> RowSpan lookUp(Slot key, UpperCode&& upperCode);
    RowSpan rowsOf(const QByteArray& upperCode, std::vector<std::int32_t>& into);
    void grow();

    const CodeIndex& m_index;
    const int m_tableRows;
    std::vector<std::uint64_t> m_pairs; // one bit per first two bytes of a key
    std::vector<Slot> m_slots;
    std::vector<std::int32_t> m_rows;
    std::vector<std::int32_t> m_scratch; // the rows of a code not kept
    size_t m_used = 0;
};

// The counts of one read per table row, kept here and written into the count cells whenever the
// table must show them. Every read starts from the table's reset, so the cells then hold what
// counting cell by cell would give.
class RowTally {
  public:
    explicit RowTally(IndicatorTable& table);

    void add(RowSpan rows) {
        for (std::uint32_t k = 0; k < rows.size; ++k)
            ++m_counts[static_cast<size_t>(rows.rows[k])];
        m_dirty |= rows.size != 0;
    }
    void add(const std::vector<std::int32_t>& rows) {
        add(RowSpan{rows.data(), static_cast<std::uint32_t>(rows.size())});
    }
    bool anyCounted() const;

    // The count cells of the rows counted so far.
    void writeCounts();
    // Their percentages against the denominator; a denominator of 0 leaves them at the reset text.
    void writePercents(std::int32_t denominator);
    // At the end of a whole read: the percentages, or "Floating point division by zero" when the
    // denominator is 0 and some order was counted.
    void finish(std::int32_t denominator);

  private:
    IndicatorTable& m_table;
    std::vector<std::int64_t> m_counts;
    bool m_dirty = false;
};

// The counted cases: the claimed ones less those excluded, in signed 32-bit arithmetic as the
// figures are shown (the wrap of an absurd field is defined).
std::int32_t denominatorOf(std::int32_t claimed, std::int32_t excludedCases);
// The label with the excluded cases and the denominator.
void showDenominator(Host& host, std::int32_t excludedCases, std::int32_t denominator);

} // namespace taly
