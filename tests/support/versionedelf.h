#pragma once

#include "update/fileversions.h"

#include <QByteArray>

namespace taly::test {

// A minimal little-endian ELF64 file whose section .taly_version holds a version record of v,
// padded with zeros at its end to size bytes when it is shorter.
QByteArray versionedElf(const FileVersionNumbers& v, qsizetype size = 0);

// An executable's bytes with the file version of its version record set to v; empty when
// the bytes hold no record.
QByteArray withVersion(QByteArray executable, const FileVersionNumbers& v);

} // namespace taly::test
