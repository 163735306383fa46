#pragma once

#include <QIODevice>

class QFile;

namespace taly {

// Opens file (its fileName set) for reading only, and only a regular file: a FIFO or a device of
// the name would hold the read for good. Raises "File not found" when nothing that could be read
// is there, "File access denied" when a file or folder is there that cannot be opened.
void openForReading(QFile& file, QIODevice::OpenMode extra = QIODevice::NotOpen);

[[noreturn]] void throwReadError();

// Reads until size bytes are in data or the input ends, and gives how many came: a file cut short
// meanwhile is what is there. read(data, size) gives a count, 0 at the end, or below 0 for an
// error, which raises "Disk read error".
template <class Read> qint64 readFullFrom(Read&& read, char* data, qint64 size) {
    qint64 got = 0;
    while (got < size) {
        const qint64 n = read(data + got, size - got);
        if (n < 0) throwReadError();
        if (n == 0) break;
        got += n;
    }
    return got;
}
qint64 readFull(QIODevice& in, char* data, qint64 size);

} // namespace taly
