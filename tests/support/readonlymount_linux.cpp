/*
 * Mounts a folder over itself and then makes that mount read-only. The object owns the mount: the
 * destructor detaches it only if both steps worked.
 */
#include "tests/support/readonlymount.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace taly::test {

ReadOnlyMount::ReadOnlyMount(const QString& folder) : m_folder(folder) {
    const QByteArray path = QFile::encodeName(folder);
    // This reads errno, so it has to run right after the failed call, before the unmount below can
    // change it.
    const auto refused = [this](const char* step) {
        m_reason = QStringLiteral("%1 is not permitted here: %2")
                       .arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
    };
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        refused("a bind mount");
        return;
    }
    m_mounted = true;
    // A bind mount takes the read-only flag only in a remount of its own.
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        refused("a read-only remount");
        ::umount2(path.constData(), MNT_DETACH);
        // Already detached, so the destructor must not unmount the folder again.
        m_mounted = false;
    }
}

ReadOnlyMount::~ReadOnlyMount() {
    if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace taly::test
