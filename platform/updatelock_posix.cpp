#include "platform/updatelock.h"

#include <QByteArray>
#include <QDir>

#include <fcntl.h>

namespace taly::platform {

namespace {

// Names the inherited descriptor for the started copy; it is dropped as soon as it is read.
constexpr char kHandedDownVariable[] = "TALY_UPDATE_LOCK_FD";

bool setInherited(int fd, bool inherited) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFD, inherited ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC)) == 0;
}

} // namespace

QString UpdateLock::lockFile(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral(".TALYgauge.update.lock"));
}

// An flock belongs to the open file, so a copy that inherits the descriptor holds the same
// lock, and the starter's end does not free it.
UpdateLock::State UpdateLock::tryTake(const QString& programFolder) {
    return m_lock.tryLock(lockFile(programFolder), true);
}

bool UpdateLock::takeHandedDown(const QString& programFolder) {
    const QByteArray given = qgetenv(kHandedDownVariable);
    qunsetenv(kHandedDownVariable); // never handed on further
    bool ok = false;
    const int fd = given.toInt(&ok);
    // Only the lock file of this folder counts, whatever else the number may name.
    return ok && m_lock.adopt(fd, lockFile(programFolder));
}

bool UpdateLock::handDown() {
    if (!m_lock.held() || !setInherited(m_lock.descriptor(), true)) return false;
    qputenv(kHandedDownVariable, QByteArray::number(m_lock.descriptor()));
    return true;
}

void UpdateLock::keepFromChildren() {
    qunsetenv(kHandedDownVariable);
    if (m_lock.held()) setInherited(m_lock.descriptor(), false);
}

void UpdateLock::release() {
    keepFromChildren();
    m_lock.release();
}

} // namespace taly::platform
