#include "platform/updatelock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taly::platform {

namespace {

// Names the inherited descriptor for the started copy; it is dropped as soon as it is read.
constexpr char kHandedDownVariable[] = "TALY_UPDATE_LOCK_FD";

bool setInherited(int fd, bool inherited) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFD, inherited ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC)) == 0;
}

int lockNow(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

QString UpdateLock::lockFile(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral(".TALYgauge.update.lock"));
}

// flock: the lock belongs to the open file, so a copy that inherits the descriptor holds the
// same lock, and the starter's end does not free it.
UpdateLock::State UpdateLock::tryTake(const QString& programFolder) {
    release();
    const QByteArray native = QFile::encodeName(lockFile(programFolder));
    const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) return State::Unavailable;
    if (lockNow(fd) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::Busy : State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}

bool UpdateLock::takeHandedDown(const QString& programFolder) {
    release();
    const QByteArray given = qgetenv(kHandedDownVariable);
    qunsetenv(kHandedDownVariable); // never handed on further
    bool ok = false;
    const int fd = given.toInt(&ok);
    if (!ok || fd < 3) return false;
    // Only the lock file of this folder counts, whatever else the number may name.
    struct stat own {
    }, lock{};
    if (::fstat(fd, &own) != 0 ||
        ::stat(QFile::encodeName(lockFile(programFolder)).constData(), &lock) != 0 ||
        own.st_dev != lock.st_dev || own.st_ino != lock.st_ino)
        return false;
    setInherited(fd, false);
    // Held already when it is the starter's; taken now only when it is free.
    if (lockNow(fd) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool UpdateLock::handDown() {
    if (m_fd < 0 || !setInherited(m_fd, true)) return false;
    qputenv(kHandedDownVariable, QByteArray::number(m_fd));
    return true;
}

void UpdateLock::keepFromChildren() {
    qunsetenv(kHandedDownVariable);
    if (m_fd >= 0) setInherited(m_fd, false);
}

void UpdateLock::release() {
    if (m_fd < 0) return;
    keepFromChildren();
    ::close(m_fd);
    m_fd = -1;
}

} // namespace taly::platform
