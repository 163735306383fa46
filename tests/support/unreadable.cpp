/*
 * Takes away all permission bits of a file and returns whether that worked.
 */
#include "tests/support/unreadable.h"

#include <QFile>

namespace taly::test {

bool makeUnreadable(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::Permissions());
}

} // namespace taly::test
