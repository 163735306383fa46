/*
 * Both ways of taking the lock go through one function, which tries the file lock and translates
 * its state into this class's own.
 */
#include "platform/runlock.h"

#include <QDir>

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

RunLock::State RunLock::take(const QString& programFolder, bool exclusive) {
    switch (m_lock.tryLock(lockFile(programFolder), exclusive)) {
    case FileLock::State::Held:
        return State::Held;
    case FileLock::State::Busy:
        return State::Busy;
    case FileLock::State::NotRegular:
        return State::NotRegular;
    case FileLock::State::Unavailable:
        // Shares the return below the switch, so a value outside the four cases also counts as
        // unavailable.
        break;
    }
    return State::Unavailable;
}

} // namespace taly::platform
