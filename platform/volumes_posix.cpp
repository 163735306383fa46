/*
 * Turns Qt's list of mounted volumes into the mount points offered as drives, and finds the
 * defaults by asking which volumes hold the root and home folders.
 */
#include "platform/volumes.h"

#include <QDir>
#include <QStorageInfo>

namespace taly::platform {

namespace {

QString mountPointOf(const QString& path) {
    const QStorageInfo info(path);
    return info.isValid() ? QDir::toNativeSeparators(info.rootPath()) : QString();
}

} // namespace

QStringList SystemVolumes::mountPoints() const {
    QStringList points;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        const VolumeInfo v{QDir::toNativeSeparators(s.rootPath()), s.fileSystemType(), s.isValid(),
                           s.isReady(), s.bytesTotal()};
        // Two volumes can report the same mount point, so it is added once.
        if (isDriveVolume(v) && !points.contains(v.mountPoint)) points.append(v.mountPoint);
    }
    return points;
}

QStringList SystemVolumes::defaultMountPoints() const {
    QStringList points;
    // With home on the root volume both calls give "/", and one entry results.
    for (const QString& p : {mountPointOf(QDir::rootPath()), mountPointOf(QDir::homePath())})
        if (!p.isEmpty() && !points.contains(p)) points.append(p);
    return points;
}

} // namespace taly::platform
