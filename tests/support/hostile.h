#pragma once

#include "tests/support/zipwriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

// Hostile input for the claim commands and the drive search: special files where claim files
// are expected, archives that unpack to far more than they hold, names that collide, and a
// small volume to fill.
namespace taly::test {

// A FIFO at path. Opening it for reading waits for a writer for good, so anything that opens
// it the plain way hangs.
bool makeFifo(const QString& path);

// Keeps a test from hanging on a FIFO: from a second after it is made until it goes, it opens
// the FIFO for writing whenever a reader has it open, and closes it again at once, so a
// reader that opened it the blocking way goes on and sees an empty file. needed() tells
// whether that ever happened.
class FifoUnblocker {
  public:
    explicit FifoUnblocker(const QString& path);
    ~FifoUnblocker();
    FifoUnblocker(const FifoUnblocker&) = delete;
    FifoUnblocker& operator=(const FifoUnblocker&) = delete;
    bool needed() const { return m_needed; }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_needed{false};
    std::thread m_thread;
};

// An entry of bytes zeros: deflated, a few megabytes take a few kilobytes in the archive.
ZipEntry zeros(const QByteArray& name, qint64 bytes);

// count entries that cannot be claim data (junk/0.bin, junk/1.bin, ...), bytes zeros each.
QList<ZipEntry> junk(int count, qint64 bytes);

// Sets the uncompressed size that the named entry declares in the archive's central
// directory, the size a reader sees before it extracts anything; the data stays as it is.
bool patchDeclaredSize(const QString& zipPath, const QByteArray& name, quint32 size);

} // namespace taly::test
