#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace taly::platform {

// What the system says about one mounted file system.
struct VolumeInfo {
    QString mountPoint; // native, "/" for the root
    QByteArray fileSystemType;
    bool valid = false;     // mounted and can be asked
    bool ready = false;     // its medium is there
    qint64 bytesTotal = -1; // -1 when the size cannot be read
};

// Whether a mounted file system is one the user can search: mounted, ready, with a size that
// can be read, and no pseudo file system of the kernel (proc, sysfs, cgroup, devpts, ...). The
// same rule on every system.
bool isDriveVolume(const VolumeInfo& volume);

// The machine's volumes as the drive list sees them. Tests give their own.
class Volumes {
  public:
    virtual ~Volumes() = default;
    // Mount points of the volumes that isDriveVolume accepts, in no particular order.
    virtual QStringList mountPoints() const = 0;
    // Mount points of the volumes ticked when no tick is stored: the one holding "/" and the
    // one holding the user's home folder (once when they are the same).
    virtual QStringList defaultMountPoints() const = 0;
};

// The running system's volumes.
class SystemVolumes : public Volumes {
  public:
    QStringList mountPoints() const override;
    QStringList defaultMountPoints() const override;
};

} // namespace taly::platform
