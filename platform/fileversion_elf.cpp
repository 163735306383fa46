/*
 * Finds the version record in an ELF file by walking its section headers, and turns it into a
 * FileVersion. The path and byte-array overloads wrap their input in a device and hand it to the
 * QIODevice overload, which does the parsing. That one goes from identification bytes to file
 * header, section table, name table and finally the record, each step using offsets the step
 * before supplied. File bytes come in through BoundedReader, Layout hides the 32-bit and 64-bit
 * differences, and a failed check ends in an empty result.
 */
#include "platform/fileversion.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

namespace taly::platform {
namespace {

constexpr std::uint32_t kSignature = 0xFEEF04BDu;
constexpr std::uint64_t kRecordSize = 52;
constexpr char kSectionName[] = ".taly_version";
constexpr std::uint32_t kNoBits = 8;             // SHT_NOBITS: the section has no bytes in the file
constexpr std::uint32_t kExtendedIndex = 0xFFFF; // SHN_XINDEX

// Reads byte ranges of a file that is outside input: a range that does not lie wholly inside
// the file is refused, never read short.
class BoundedReader {
  public:
    explicit BoundedReader(QIODevice& file) : m_file(file), m_size(static_cast<std::uint64_t>(file.size())) {}

    std::optional<QByteArray> read(std::uint64_t offset, std::uint64_t length) {
        // Subtracting after the first test keeps a huge offset plus length from wrapping round.
        // With a size of 100, offset 60 and length 52, 52 exceeds the 40 bytes left and the range
        // is refused.
        if (offset > m_size || length > m_size - offset) return std::nullopt;
        if (!m_file.seek(static_cast<qint64>(offset))) return std::nullopt;
        QByteArray bytes = m_file.read(static_cast<qint64>(length));
        // The size was taken once at construction, so a file that has shrunk since, or a failed
        // read, shows up here.
        if (static_cast<std::uint64_t>(bytes.size()) != length) return std::nullopt;
        return bytes;
    }

  private:
    QIODevice& m_file;
    std::uint64_t m_size;
};

// Little-endian unsigned number of width bytes at pos; the caller has checked the bounds.
std::uint64_t le(const QByteArray& b, qsizetype pos, int width) {
    std::uint64_t v = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234. The unsigned char cast keeps
    // bytes from 0x80 up from being sign-extended into the higher bits.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[pos + i]);
    return v;
}

// The fields of one section header that the lookup needs.
struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

struct Layout {
    bool wide = false; // ELFCLASS64
    // Smallest entry accepted; it covers the furthest field section() reads, which ends at byte 44
    // or 28.
    std::uint64_t minEntrySize() const { return wide ? 64 : 40; }

    Section section(const QByteArray& entry) const {
        Section s;
        s.name = static_cast<std::uint32_t>(le(entry, 0, 4));
        s.type = static_cast<std::uint32_t>(le(entry, 4, 4));
        if (wide) {
            s.offset = le(entry, 24, 8);
            s.size = le(entry, 32, 8);
            s.link = static_cast<std::uint32_t>(le(entry, 40, 4));
        } else {
            s.offset = le(entry, 16, 4);
            s.size = le(entry, 20, 4);
            s.link = static_cast<std::uint32_t>(le(entry, 24, 4));
        }
        return s;
    }
};

} // namespace

std::optional<FileVersion> readVersionRecord(QIODevice& f) {
    BoundedReader in(f);

    const auto ident = in.read(0, 16);
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
    // escape.
    if (!ident || !ident->startsWith("\x7f"
                                     "ELF"))
        return std::nullopt;
    const char elfClass = (*ident)[4], data = (*ident)[5];
    if ((elfClass != 1 && elfClass != 2) || data != 1) return std::nullopt; // little-endian only
    Layout layout;
    layout.wide = elfClass == 2;

    const auto header = in.read(0, layout.wide ? 64 : 52);
    if (!header) return std::nullopt;
    const std::uint64_t tableOffset = layout.wide ? le(*header, 0x28, 8) : le(*header, 0x20, 4);
    const std::uint64_t entrySize = le(*header, layout.wide ? 0x3A : 0x2E, 2);
    std::uint64_t count = le(*header, layout.wide ? 0x3C : 0x30, 2);
    std::uint32_t namesIndex = static_cast<std::uint32_t>(le(*header, layout.wide ? 0x3E : 0x32, 2));
    // Larger entries are accepted, since the table is stepped by entrySize. Refusing small ones
    // also keeps the division below from dividing by zero.
    if (tableOffset == 0 || entrySize < layout.minEntrySize()) return std::nullopt;

    // Section 0 holds the true count and name table index when they do not fit the header.
    const auto first = in.read(tableOffset, entrySize);
    if (!first) return std::nullopt;
    const Section zero = layout.section(*first);
    if (count == 0) count = zero.size;
    if (namesIndex == kExtendedIndex) namesIndex = zero.link;
    if (count == 0 || namesIndex >= count) return std::nullopt;
    // The whole table must lie in the file; this also bounds the count by the file's size.
    if (count > (UINT64_MAX / entrySize)) return std::nullopt;
    const auto table = in.read(tableOffset, count * entrySize);
    if (!table) return std::nullopt;
    // Needs i below count: the table holds exactly count * entrySize bytes, so the slice is then a
    // full entry.
    auto sectionAt = [&](std::uint64_t i) {
        return layout.section(
            table->mid(static_cast<qsizetype>(i * entrySize), static_cast<qsizetype>(entrySize)));
    };

    const Section names = sectionAt(namesIndex);
    if (names.type == kNoBits) return std::nullopt;
    const auto nameTable = in.read(names.offset, names.size);
    if (!nameTable) return std::nullopt;
    // The zero makes this an exact match: ".taly_version2" differs at the 14th byte. A name cut
    // off by the table's end gives a shorter slice and fails too.
    const QByteArray wanted(kSectionName, sizeof kSectionName); // with its terminating zero

    // Starts at 1 because entry 0 is reserved and describes no real section.
    for (std::uint64_t i = 1; i < count; ++i) {
        const Section s = sectionAt(i);
        if (s.name >= static_cast<std::uint64_t>(nameTable->size()) ||
            nameTable->mid(s.name, wanted.size()) != wanted)
            continue;
        // The first section of this name decides; an unusable one ends the search and later ones
        // are not tried.
        if (s.type == kNoBits || s.size < kRecordSize) return std::nullopt;
        const auto record = in.read(s.offset, kRecordSize);
        if (!record || le(*record, 0, 4) != kSignature) return std::nullopt;
        const auto high = static_cast<std::uint32_t>(le(*record, 8, 4));
        const auto low = static_cast<std::uint32_t>(le(*record, 12, 4));
        return FileVersion{static_cast<std::int32_t>(high >> 16), static_cast<std::int32_t>(high & 0xFFFF),
                           static_cast<std::int32_t>(low >> 16), static_cast<std::int32_t>(low & 0xFFFF)};
    }
    return std::nullopt;
}

std::optional<FileVersion> readVersionRecord(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return readVersionRecord(f);
}

std::optional<FileVersion> readVersionRecordOf(const QByteArray& bytes) {
    QBuffer b;
    b.setData(bytes);
    if (!b.open(QIODevice::ReadOnly)) return std::nullopt;
    return readVersionRecord(b);
}

} // namespace taly::platform
