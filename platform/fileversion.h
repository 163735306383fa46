#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class QIODevice;

namespace taly::platform {

// The four numbers of a file version: major.minor.release.build.
struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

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
