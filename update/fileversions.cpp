/*
 * Carries program versions between executables, the version file and memory as four numbers.
 * Reading goes from a path through ReadVersionFile, which turns failures into errors, to the pure
 * decoder versionFromVersionFileBytes; writing goes from an executable's version record through
 * versionFileOf to versionFileBytes. Encoder and decoder share the offset and byte order, so a
 * change to one needs the same change in the other.
 */
#include "update/fileversions.h"

#include "core/errors.h"
#include "core/text.h"
#include "platform/fileversion.h"

#include <QFile>
#include <QFileInfo>

namespace taly {

FileVersionNumbers ReadFileVersion(const QString& path) {
    return platform::readFileVersion(path);
}

int CompareFileVersions(const QString& a, const QString& b) {
    return compareVersions(ReadFileVersion(a), ReadFileVersion(b));
}

FileVersionNumbers versionFromVersionFileBytes(const QByteArray& bytes) {
    // Goes from the highest byte down, so the lowest ends up in the low bits: 01 02 00 00 gives 0,
    // 0, 2, then 2 * 256 + 1 = 513.
    auto at = [&](int offset) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            const qsizetype pos = offset + i;
            const std::uint8_t b =
                pos < bytes.size() && pos < kVersionFileReadSize ? static_cast<std::uint8_t>(bytes[pos]) : 0;
            v = (v << 8) | b;
        }
        return static_cast<std::int32_t>(v);
    };
    return {at(kVersionFileOffset), at(kVersionFileOffset + 4), at(kVersionFileOffset + 8),
            at(kVersionFileOffset + 12)};
}

FileVersionNumbers ReadVersionFile(const QString& path) {
    QFile f(path);
    auto native = [&] { return text::pathForMessage(QFileInfo(path).absoluteFilePath()); };
    if (!f.open(QIODevice::ReadOnly)) throw Error("Cannot open file \"" + native() + "\"");
    const QByteArray bytes = f.read(kVersionFileReadSize);
    if (f.error() != QFileDevice::NoError) throw Error("Read error on file \"" + native() + "\"");
    return versionFromVersionFileBytes(bytes);
}

QByteArray versionFileBytes(const FileVersionNumbers& v) {
    QByteArray b(kVersionFileReadSize, '\0');
    const QByteArray note = "; TALYgauge version " + versionText(v) + "\r\n";
    // Replaces as many bytes as it inserts, so the array keeps its 512 bytes and the numbers their
    // offset.
    b.replace(0, note.size(), note);
    const std::int32_t parts[] = {v.major, v.minor, v.release, v.build};
    for (int i = 0; i < 4; ++i) {
        const auto u = static_cast<std::uint32_t>(parts[i]);
        for (int k = 0; k < 4; ++k)
            b[kVersionFileOffset + 4 * i + k] = static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    return b;
}

std::optional<QByteArray> versionFileOf(const QString& executable) {
    const auto v = platform::readVersionRecord(executable);
    if (!v) return std::nullopt;
    return versionFileBytes(*v);
}

} // namespace taly
