/*
 * Mounts the tmpfs and detaches it again.
 */
#include "tests/support/smalltmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace taly::test {

void SmallTmpfs::mount(qint64 bytes) {
    // Mode 0777 lets processes without root write there too.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_reason = QStringLiteral("mounting a tmpfs is not permitted here: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

// The body runs before the members are destroyed, so the mount is gone before the temporary folder
// is removed.
SmallTmpfs::~SmallTmpfs() {
    if (m_mounted) ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

} // namespace taly::test
