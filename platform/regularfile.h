#pragma once

#include <QIODevice>
#include <QString>

class QFile;

namespace taly::platform {

// Whether path names a regular file, or a link that ends at one. A FIFO, socket, device or
// folder is not one: opening a FIFO for reading would wait for a writer for good.
bool isRegularFile(const QString& path);

// Opens file (its fileName set) with mode, but only when it is a regular file: the check is
// made on the opened descriptor, which is opened without blocking, so no FIFO or device can
// hold the caller and nothing can be swapped in between check and open. False, with the file
// closed, when it is missing, not regular or cannot be opened.
bool openRegularFile(QFile& file, QIODevice::OpenMode mode);

// Opens file (its fileName set) for writing as a new file of our own: whatever lies at its
// place (a file, a link) is removed first, never followed, and the file is then created
// exclusively, so a link planted there cannot redirect the write. False, with the file closed,
// when it cannot be made, with the system's reason in why.
bool openFreshFile(QFile& file, QString* why = nullptr);

} // namespace taly::platform
