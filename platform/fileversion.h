#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class QIODevice;

namespace taly::platform {

// The four numbers of a file version: major.minor.release.build. A version record holds each
// in 16 bits, the update server's version file as a signed 32-bit number, so they are held as
// that; compared major first, as signed numbers.
struct FileVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t release = 0;
    std::int32_t build = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// 1, 0 or -1 as a is higher than, equal to or lower than b; the first component that differs decides.
inline int compareVersions(const FileVersion& a, const FileVersion& b) {
    const std::int32_t x[] = {a.major, a.minor, a.release, a.build};
    const std::int32_t y[] = {b.major, b.minor, b.release, b.build};
    for (int i = 0; i < 4; ++i) {
        if (x[i] > y[i]) return 1;
        if (x[i] < y[i]) return -1;
    }
    return 0;
}

// "1.0.0.565": plain decimal, no leading zeros.
inline QByteArray versionText(const FileVersion& v) {
    return QByteArray::number(v.major) + '.' + QByteArray::number(v.minor) + '.' +
           QByteArray::number(v.release) + '.' + QByteArray::number(v.build);
}

// The file version record of a file: the 52-byte fixed file info block (signature 0xFEEF04BD,
// structure version, file version high and low halves, ...) that an executable of ours carries
// in its ELF section ".taly_version". Empty when the file is no little-endian ELF file, has no
// such section, or the section is short or lacks the signature. The file is outside input:
// every offset is checked against the file's size before it is read.
std::optional<FileVersion> readVersionRecord(const QString& file);
// The same for bytes already read (a program read once through one descriptor), and for an
// open device that can seek.
std::optional<FileVersion> readVersionRecordOf(const QByteArray& bytes);
std::optional<FileVersion> readVersionRecord(QIODevice& device);

// As readVersionRecord, with 0.0.0.0 for a file without a usable record.
inline FileVersion readFileVersion(const QString& file) {
    return readVersionRecord(file).value_or(FileVersion{});
}

} // namespace taly::platform
