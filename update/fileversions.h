#pragma once

#include "platform/fileversion.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace taly {

// A file version, of a version record or of the version file: the one of the platform layer.
using FileVersionNumbers = platform::FileVersion;
using platform::compareVersions;
using platform::versionText;

// The file version of a file from its version record; 0.0.0.0 when it has none.
FileVersionNumbers ReadFileVersion(const QString& path);
// 1, 0 or -1 as a's file version is higher than, equal to or lower than b's.
int CompareFileVersions(const QString& a, const QString& b);

// The version file TALYnew.INI: four signed 32-bit little-endian numbers at byte 128; only its
// first 512 bytes are read, and every byte past the end of a shorter file counts as 0.
inline constexpr int kVersionFileReadSize = 512;
inline constexpr int kVersionFileOffset = 128;
FileVersionNumbers versionFromVersionFileBytes(const QByteArray& first512);
// Reads the file; raises taly::Error when it cannot be opened or read.
FileVersionNumbers ReadVersionFile(const QString& path);
// The 512 bytes of a version file announcing v (a readable note in the first 128 bytes).
QByteArray versionFileBytes(const FileVersionNumbers& v);
// The version file that announces an executable, from its version record; empty when the
// file has no record (nothing would be announced but 0.0.0.0).
std::optional<QByteArray> versionFileOf(const QString& executable);

} // namespace taly
