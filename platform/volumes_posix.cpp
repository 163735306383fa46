#include "platform/volumes.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

namespace taly::platform {

namespace {

// Kernel and helper file systems that hold no user files. tmpfs stays: it is the RAM disk.
bool isPseudoFileSystem(const QByteArray& type) {
    static const char* const pseudo[] = {
        "proc",        "sysfs",    "cgroup",    "cgroup2",    "devpts",  "devtmpfs", "debugfs",    "tracefs",
        "securityfs",  "pstore",   "bpf",       "configfs",   "fusectl", "mqueue",   "hugetlbfs",  "autofs",
        "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",    "nfsd",     "fuse.portal"};
    return type.isEmpty() ||
           std::any_of(std::begin(pseudo), std::end(pseudo), [&](const char* p) { return type == p; });
}

QString mountPointOf(const QString& path) {
    const QStorageInfo info(path);
    return info.isValid() ? QDir::toNativeSeparators(info.rootPath()) : QString();
}

} // namespace

bool isDriveVolume(const VolumeInfo& v) {
    return v.valid && v.ready && v.bytesTotal > 0 && !v.mountPoint.isEmpty() &&
           !isPseudoFileSystem(v.fileSystemType);
}

QStringList SystemVolumes::mountPoints() const {
    QStringList points;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        const VolumeInfo v{QDir::toNativeSeparators(s.rootPath()), s.fileSystemType(), s.isValid(),
                           s.isReady(), s.bytesTotal()};
        if (isDriveVolume(v) && !points.contains(v.mountPoint)) points.append(v.mountPoint);
    }
    return points;
}

QStringList SystemVolumes::defaultMountPoints() const {
    QStringList points;
    for (const QString& p : {mountPointOf(QDir::rootPath()), mountPointOf(QDir::homePath())})
        if (!p.isEmpty() && !points.contains(p)) points.append(p);
    return points;
}

} // namespace taly::platform
