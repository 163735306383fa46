#pragma once

#include <QString>

// What the tests and the benchmarks ask of the system they run on.
namespace taly::test {

// Whether this process runs as root, which reads and writes every file whatever its mode.
bool runsAsRoot();

// What tells one file from another on its volume (the inode); 0 when path names nothing. A file
// replaced by another of the same bytes has another one.
quint64 fileIdentity(const QString& path);

// The most memory this process has held resident so far, in KiB.
qint64 peakResidentKiB();

// Writes back everything the system still holds for any file system.
void flushFileSystems();

} // namespace taly::test
