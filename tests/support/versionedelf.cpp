/*
 * Builds a small ELF64 file, or edits the bytes of an existing executable, so that it carries a
 * chosen file version. Both go through setVersion, which writes the numbers at fixed offsets
 * behind a known 8-byte start: versionedElf lays that record out itself, while withVersion
 * searches for it and takes the first match.
 */
#include "tests/support/versionedelf.h"

#include <QtEndian>

namespace taly::test {
namespace {

// The signature and structure version that open every record.
const QByteArray kRecordStart("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);

void put32(QByteArray& b, qsizetype pos, std::uint32_t v) {
    qToLittleEndian(v, b.data() + pos);
}
void put64(QByteArray& b, qsizetype pos, std::uint64_t v) {
    qToLittleEndian(v, b.data() + pos);
}

void setVersion(QByteArray& b, qsizetype record, const FileVersionNumbers& v) {
    const auto high = (std::uint32_t(v.major & 0xFFFF) << 16) | std::uint32_t(v.minor & 0xFFFF);
    const auto low = (std::uint32_t(v.release & 0xFFFF) << 16) | std::uint32_t(v.build & 0xFFFF);
    put32(b, record + 8, high); // file version
    put32(b, record + 12, low);
    put32(b, record + 16, high); // product version
    put32(b, record + 20, low);
}

} // namespace

QByteArray versionedElf(const FileVersionNumbers& v, qsizetype size) {
    QByteArray out(64, '\0');
    out[0] = 0x7f;
    out[1] = 'E';
    out[2] = 'L';
    out[3] = 'F';
    out[4] = 2; // 64-bit
    out[5] = 1; // little-endian
    out[6] = 1;
    const QByteArray names("\0.shstrtab\0.taly_version\0", 25);
    const qsizetype namesAt = out.size();
    out += names;
    // The names end at 64 + 25 = 89, so zeros bring the record to offset 96, a multiple of 8.
    while (out.size() % 8)
        out += '\0';
    const qsizetype recordAt = out.size();
    out += kRecordStart + QByteArray(44, '\0');
    setVersion(out, recordAt, v);
    const qsizetype tableAt = out.size();
    out += QByteArray(3 * 64, '\0');
    // Entry 0 stays all zeros, as ELF requires of the first section; name is an offset into names,
    // where 1 finds .shstrtab and 11 finds .taly_version.
    auto section = [&](int i, std::uint32_t name, qsizetype offset, qsizetype length) {
        const qsizetype e = tableAt + i * 64;
        put32(out, e, name);
        put32(out, e + 4, name == 1 ? 3 : 1); // SHT_STRTAB, SHT_PROGBITS
        put64(out, e + 24, std::uint64_t(offset));
        put64(out, e + 32, std::uint64_t(length));
    };
    section(1, 1, namesAt, names.size());
    section(2, 11, recordAt, 52);
    put64(out, 0x28, std::uint64_t(tableAt));
    // These fields are two bytes wide, and writing the low byte is enough for such small values.
    out[0x3A] = 64; // entry size
    out[0x3C] = 3;  // entries
    out[0x3E] = 1;  // the name table
    if (out.size() < size) out += QByteArray(size - out.size(), '\0');
    return out;
}

QByteArray withVersion(QByteArray executable, const FileVersionNumbers& v) {
    const qsizetype at = executable.indexOf(kRecordStart);
    if (at < 0 || executable.size() - at < 52) return QByteArray();
    setVersion(executable, at, v);
    return executable;
}

} // namespace taly::test
