#include "platform/filelock.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taly::platform {

namespace {

// Opens or makes the lock file. Without blocking (a FIFO would wait for a writer for good) and
// without following a link; what was opened must be a regular file.
int openLockFile(const QByteArray& native, FileLock::State& why) {
    // Read access is all a lock needs, so a lock file that another user of the folder created
    // still works.
    const int fd =
        ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0) {
        // A link (ELOOP), a folder (EISDIR), a socket (ENXIO): something is there but no file.
        why = ::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode) ? FileLock::State::NotRegular
                                                                            : FileLock::State::Unavailable;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = FileLock::State::NotRegular;
        return -1;
    }
    return fd;
}

// flock, not fcntl locks: an flock belongs to the open file, so a second open of the same file
// in one process conflicts like another process would, and closing an unrelated descriptor of
// the file does not drop it.
int tryFlock(int fd, bool exclusive) {
    int r;
    do {
        r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

} // namespace

FileLock::State FileLock::tryLock(const QString& path, bool exclusive) {
    return take(path, exclusive, std::chrono::milliseconds(0));
}

FileLock::State FileLock::lock(const QString& path, std::chrono::milliseconds wait) {
    return take(path, true, wait);
}

FileLock::State FileLock::take(const QString& path, bool exclusive, std::chrono::milliseconds wait) {
    release();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) return State::Unavailable;
    State why = State::Unavailable;
    const int fd = openLockFile(native, why);
    if (fd < 0) return why;
    // Holders keep it for milliseconds (the settings file) or for a whole run (a window): look
    // again soon, then less often.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        const int error = tryFlock(fd, exclusive);
        if (error == 0) {
            m_fd = fd;
            return State::Held;
        }
        const auto now = std::chrono::steady_clock::now();
        if (error != EWOULDBLOCK || now >= deadline) {
            ::close(fd);
            return error == EWOULDBLOCK ? State::Busy : State::Unavailable;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        QThread::msleep(static_cast<unsigned long>(
            std::max<std::chrono::milliseconds::rep>(1, std::min(pause, left).count())));
        pause = std::min(pause * 2, std::chrono::milliseconds(8));
    }
}

bool FileLock::adopt(int fd, const QString& path) {
    release();
    struct stat own {
    }, there{};
    if (fd < 3 || ::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) ||
        ::lstat(QFile::encodeName(path).constData(), &there) != 0 || own.st_dev != there.st_dev ||
        own.st_ino != there.st_ino)
        return false;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return false;
    // Held already when it is the starter's lock; taken now only when it is free.
    if (tryFlock(fd, true) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FileLock::release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace taly::platform
