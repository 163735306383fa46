/*
 * Opens regular files for reading, sorting a failed open into two error messages, and fills a
 * buffer through repeated reads.
 */
#include "core/filereading.h"

#include "core/errors.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

namespace taly {

void openForReading(QFile& file, QIODevice::OpenMode extra) {
    if (platform::openRegularFile(file, QIODevice::ReadOnly | extra)) return;
    const QFileInfo info(file.fileName());
    // A folder is no regular file either, so it is ruled out first and reported as denied.
    if (!info.isDir() && !platform::isRegularFile(info.filePath())) throw Error("File not found");
    throw Error("File access denied");
}

qint64 readFull(QIODevice& in, char* data, qint64 size) {
    return readFullFrom([&in](char* d, qint64 n) { return in.read(d, n); }, data, size);
}

void throwReadError() {
    throw Error("Disk read error");
}

} // namespace taly
