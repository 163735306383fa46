/*
 * Checks how a version record is read out of ELF files. ElfBuilder puts a small image together in
 * memory, write() stores it, and the tests compare what the readers return, turned into text, with
 * the expected version or "none". The record test varies the contents of a well-formed image,
 * while damagedTables first proves that an image reads and then spoils single fields of it. The
 * images share one path in the temporary folder, so each has to be read before the next is
 * written.
 */
#include "core/ownversion.h"
#include "platform/fileversion.h"
#include "tests/support/testutil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using taly::platform::FileVersion;
using taly::platform::readFileVersion;
using taly::platform::readVersionRecord;

namespace {

// A minimal ELF file: header, the section name table, the version section's bytes, then the
// section header table ([0] null, [1] .shstrtab, [2] the version section).
struct ElfBuilder {
    // Chooses the 64-bit layout (64-byte header, 64-byte section entries) or the 32-bit one (52
    // and 40). Like the other settings it has to be set before build().
    bool wide = true;
    // Changes only the byte order mark in the header; build() writes the numbers little-endian
    // either way.
    bool bigEndian = false;
    QByteArray sectionName = ".taly_version";
    QByteArray sectionBytes; // the record, or anything else to put into the section
    // When false, the name and the bytes still go into the file, but no section entry points to
    // them.
    bool withSection = true;
    std::uint32_t sectionType = 1; // SHT_PROGBITS

    // Offsets of interest in the built file, for tests that damage it.
    qsizetype tableOffset = 0, entrySize = 0;

    // The record is little-endian whatever the builder's settings are; bytes that are not put here
    // stay zero.
    static QByteArray record(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                             std::uint32_t signature = 0xFEEF04BDu) {
        QByteArray r(52, '\0');
        auto put = [&](int pos, std::uint32_t v) { qToLittleEndian(v, r.data() + pos); };
        put(0, signature);
        put(4, 0x10000);
        // Two numbers share a 32-bit word, the first in its upper half: 2 and 3 give 0x00020003,
        // and 4 and 5 in the next word give 0x00040005.
        put(8, (std::uint32_t(a) << 16) | b);
        put(12, (std::uint32_t(c) << 16) | d);
        return r;
    }

    QByteArray build() {
        const int headerSize = wide ? 64 : 52;
        // Set here along with tableOffset, so a test can use the two for damage only after build()
        // has run.
        entrySize = wide ? 64 : 40;
        // The explicit length keeps the zero bytes; without it the literal would end at its first
        // one and the table would be empty. The version section's name thus starts at offset 11.
        QByteArray names("\0.shstrtab\0", 11);
        const int sectionNameAt = int(names.size());
        names += sectionName + '\0';

        QByteArray out(headerSize, '\0');
        out[0] = 0x7f;
        out[1] = 'E';
        out[2] = 'L';
        out[3] = 'F';
        out[4] = wide ? 2 : 1;
        out[5] = bigEndian ? 2 : 1;
        out[6] = 1;
        const qsizetype namesAt = out.size();
        out += names;
        const qsizetype dataAt = out.size();
        out += sectionBytes;
        // Aligns the section table to 8 bytes. With a 64-bit header, the usual name and a 52-byte
        // record, the data starts at 64 + 25 = 89 and ends at 141, so the table starts at 144.
        while (out.size() % 8)
            out += '\0';
        tableOffset = out.size();
        const int count = withSection ? 3 : 2;

        // Writes the lowest byte first and drops whatever does not fit the width. It overwrites
        // bytes that are already there and does not extend the file.
        auto put = [&](qsizetype pos, std::uint64_t v, int width) {
            for (int i = 0; i < width; ++i)
                out[pos + i] = char((v >> (8 * i)) & 0xFF);
        };
        // Appends a zeroed entry and fills in the four fields used here. Offset and size sit
        // further back in 64-bit entries because the fields before them are wider.
        auto section = [&](std::uint32_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size) {
            QByteArray e(entrySize, '\0');
            const qsizetype at = out.size();
            out += e;
            put(at, name, 4);
            put(at + 4, type, 4);
            put(at + (wide ? 24 : 16), offset, wide ? 8 : 4);
            put(at + (wide ? 32 : 20), size, wide ? 8 : 4);
        };
        // The order of these calls fixes the section indexes: the header names section 1 as the
        // name table, and the damage tests take section 2 as the version section.
        section(0, 0, 0, 0);
        // Name offset 1 skips the leading zero byte of the table; type 3 marks a string table.
        section(1, 3, std::uint64_t(namesAt), std::uint64_t(names.size()));
        if (withSection)
            section(std::uint32_t(sectionNameAt), sectionType, std::uint64_t(dataAt),
                    std::uint64_t(sectionBytes.size()));

        // The header is completed last, since the table's position is known only after the data
        // and padding are in place.
        put(wide ? 0x28 : 0x20, std::uint64_t(tableOffset), wide ? 8 : 4);
        put(wide ? 0x3A : 0x2E, std::uint64_t(entrySize), 2);
        put(wide ? 0x3C : 0x30, std::uint64_t(count), 2);
        put(wide ? 0x3E : 0x32, 1, 2);
        return out;
    }
};

// Keeps a missing record ("none") apart from a record that really says 0.0.0.0.
QString text(const std::optional<FileVersion>& v) {
    if (!v) return QStringLiteral("none");
    return QStringLiteral("%1.%2.%3.%4").arg(v->major).arg(v->minor).arg(v->release).arg(v->build);
}

} // namespace

class tst_FileVersion : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Ends the program on failure, because QVERIFY returns without a value and so cannot be used
    // in a function that returns a path.
    QString write(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("file.bin"));
        if (!taly::test::writeAll(path, bytes)) qFatal("cannot write the fixture");
        return path;
    }

  private Q_SLOTS:
    void record_data();
    void record();
    void damagedTables_data();
    void damagedTables();
    void notElf();
    void ownVersionWithoutRecord();
};

void tst_FileVersion::record_data() {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("withSection");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");

    const QByteArray good = ElfBuilder::record(1, 0, 0, 565);
    const QByteArray n = ".taly_version";
    QTest::newRow("64-bit") << true << false << true << n << good << 1 << "1.0.0.565";
    QTest::newRow("32-bit") << false << false << true << n << ElfBuilder::record(2, 3, 4, 5) << 1
                            << "2.3.4.5";
    // Each number fills its 16 bits, so a sign extension or a spill into the neighbouring number
    // would show.
    QTest::newRow("largest numbers") << true << false << true << n
                                     << ElfBuilder::record(65535, 65535, 65535, 65535) << 1
                                     << "65535.65535.65535.65535";
    QTest::newRow("record longer than 52 bytes")
        << true << false << true << n << good + QByteArray(12, 'x') << 1 << "1.0.0.565";
    QTest::newRow("no section") << true << false << false << n << QByteArray() << 1 << "none";
    // One byte less than a whole record.
    QTest::newRow("short section") << true << false << true << n << good.left(51) << 1 << "none";
    QTest::newRow("32-bit short section") << false << false << true << n << good.left(40) << 1 << "none";
    QTest::newRow("wrong signature") << true << false << true << n
                                     << ElfBuilder::record(1, 0, 0, 565, 0xFEEF04BEu) << 1 << "none";
    // Fails if only the beginning of the section name is compared.
    QTest::newRow("name only starts alike")
        << true << false << true << QByteArray(".taly_version2") << good << 1 << "none";
    // Type 8 (SHT_NOBITS) says that the section takes up no space in the file, so its bytes must
    // not be read even though a good record stands at its offset.
    QTest::newRow("section without file bytes") << true << false << true << n << good << 8 << "none";
    QTest::newRow("big-endian file") << true << true << true << n << good << 1 << "none";
}

void tst_FileVersion::record() {
    QFETCH(bool, wide);
    QFETCH(bool, bigEndian);
    QFETCH(bool, withSection);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QFETCH(QString, expected);
    ElfBuilder b;
    b.wide = wide;
    b.bigEndian = bigEndian;
    b.withSection = withSection;
    b.sectionName = name;
    b.sectionBytes = bytes;
    b.sectionType = std::uint32_t(type);
    const QString path = write(b.build());
    QCOMPARE(text(readVersionRecord(path)), expected);
    const FileVersion v = readFileVersion(path);
    // readFileVersion has no way to say "none": it gives zeros where readVersionRecord gives
    // nothing.
    QCOMPARE(text(v), expected == QLatin1String("none") ? QStringLiteral("0.0.0.0") : expected);
}

// Every damage points some offset or size outside the file or its tables; none may be followed.
void tst_FileVersion::damagedTables_data() {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("damage");
    // Ten kinds of damage in two widths make 20 rows. The texts are matched literally in
    // damagedTables, so a new one needs a branch there or the test fails as unknown damage.
    for (bool wide : {true, false}) {
        const char* w = wide ? "64" : "32";
        for (const char* d :
             {"cut in the section table", "cut in the header", "record beyond the end", "record size huge",
              "name beyond the name table", "name table beyond the end", "name table index out of range",
              "table offset beyond the end", "huge count", "entries too small"})
            QTest::newRow(qPrintable(QStringLiteral("%1-bit, %2").arg(QLatin1String(w), QLatin1String(d))))
                << wide << QString::fromLatin1(d);
    }
}

void tst_FileVersion::damagedTables() {
    QFETCH(bool, wide);
    QFETCH(QString, damage);
    ElfBuilder b;
    b.wide = wide;
    b.sectionBytes = ElfBuilder::record(1, 0, 0, 565);
    QByteArray elf = b.build();
    QVERIFY(readVersionRecord(write(elf)).has_value()); // the undamaged file reads

    auto put = [&](qsizetype pos, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            elf[pos + i] = char((v >> (8 * i)) & 0xFF);
    };
    const qsizetype entry1 = b.tableOffset + b.entrySize, entry2 = b.tableOffset + 2 * b.entrySize;
    const int offsetField = wide ? 24 : 16, sizeField = wide ? 32 : 20, word = wide ? 8 : 4;
    // The largest value the field can hold, so that adding to it or multiplying it overflows.
    const std::uint64_t huge = wide ? ~std::uint64_t(0) : 0xFFFFFFFFu;
    // The header cut ends before the table offset field, at 40 of 64 or 30 of 52 bytes. The record
    // beyond the end starts 20 bytes before the end of the file, so 32 of its 52 bytes lie
    // outside. Index 7 exceeds the three sections present.
    if (damage == QLatin1String("cut in the section table"))
        elf.chop(b.entrySize / 2);
    else if (damage == QLatin1String("cut in the header"))
        elf.truncate(wide ? 40 : 30);
    else if (damage == QLatin1String("record beyond the end"))
        put(entry2 + offsetField, std::uint64_t(elf.size() - 20), word);
    else if (damage == QLatin1String("record size huge")) {
        // Offset plus size wraps around in the field's width, so a check that compares just their
        // sum with the file size could be misled.
        put(entry2 + offsetField, huge - 10, word);
        put(entry2 + sizeField, huge, word);
    } else if (damage == QLatin1String("name beyond the name table"))
        put(entry2, 0xFFFFFFF0u, 4);
    else if (damage == QLatin1String("name table beyond the end"))
        put(entry1 + sizeField, huge, word);
    else if (damage == QLatin1String("name table index out of range"))
        put(wide ? 0x3E : 0x32, 7, 2);
    else if (damage == QLatin1String("table offset beyond the end"))
        put(wide ? 0x28 : 0x20, huge - 3, word);
    else if (damage == QLatin1String("huge count")) {
        put(wide ? 0x3C : 0x30, 0, 2); // the count then comes from section 0's size
        // Multiplying this count by the entry size overflows as well.
        put(b.tableOffset + sizeField, huge, word);
    } else if (damage == QLatin1String("entries too small"))
        put(wide ? 0x3A : 0x2E, 16, 2);
    else
        QFAIL("unknown damage");
    QCOMPARE(text(readVersionRecord(write(elf))), QStringLiteral("none"));
}

// Input without any usable ELF structure, or without a file at all, has to end as "none" too.
void tst_FileVersion::notElf() {
    QCOMPARE(text(readVersionRecord(write(QByteArray()))), QStringLiteral("none"));
    QCOMPARE(text(readVersionRecord(write("[TALYgauge]\r\n"))), QStringLiteral("none"));
    QCOMPARE(text(readVersionRecord(m_dir.filePath(QStringLiteral("missing")))), QStringLiteral("none"));
    QCOMPARE(text(readVersionRecord(m_dir.path())), QStringLiteral("none")); // a folder
    // A real executable without our section.
    QCOMPARE(text(readVersionRecord(QStringLiteral("/bin/sh"))), QStringLiteral("none"));
}

// This test program is linked without the version record.
void tst_FileVersion::ownVersionWithoutRecord() {
    QCOMPARE(taly::OwnVersionText(), QByteArray());
}

QTEST_GUILESS_MAIN(tst_FileVersion)
#include "tst_fileversion.moc"
