#include "platform/executable.h"

#include <QFile>

namespace taly::platform {

QString executableName() {
    return QStringLiteral("TALYgauge");
}

QString runningImage() {
    // The kernel's link to the running image: it names the file that was started even after
    // its path has been removed or replaced.
    return QStringLiteral("/proc/self/exe");
}

QFileDevice::Permissions withRunBits(QFileDevice::Permissions p) {
    p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (p & QFileDevice::ReadGroup) p |= QFileDevice::ExeGroup;
    if (p & QFileDevice::ReadOther) p |= QFileDevice::ExeOther;
    return p;
}

bool makeExecutable(const QString& file) {
    return QFile::setPermissions(file, withRunBits(QFile::permissions(file)));
}

} // namespace taly::platform
