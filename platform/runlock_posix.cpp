#include "platform/runlock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace taly::platform {

QString RunLock::lockFile(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral(".TALYgauge.lock"));
}

RunLock::State RunLock::holdShared(const QString& programFolder) {
    return take(programFolder, false);
}
RunLock::State RunLock::tryExclusive(const QString& programFolder) {
    return take(programFolder, true);
}

// flock, not fcntl locks: an flock belongs to the open file, so a second open of the same file
// in one process (tests, a second window object) conflicts like another process would, and
// closing an unrelated descriptor of the file does not drop it.
RunLock::State RunLock::take(const QString& programFolder, bool exclusive) {
    release();
    const QByteArray native = QFile::encodeName(lockFile(programFolder));
    // Read access is all a lock needs, so a lock file that another user of the folder created
    // still works.
    const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return State::Unavailable;
    int r;
    do {
        r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::Busy : State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}

void RunLock::release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace taly::platform
