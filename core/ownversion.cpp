/*
 * Finds the running program's file through Qt and formats its version record as text.
 */
#include "core/ownversion.h"

#include "platform/fileversion.h"

#include <QCoreApplication>

namespace taly {

QByteArray OwnVersionText() {
    const QString self = QCoreApplication::applicationFilePath();
    // Qt gives an empty path until a QCoreApplication exists.
    if (self.isEmpty()) return QByteArray();
    const auto v = platform::readVersionRecord(self);
    if (!v) return QByteArray();
    return platform::versionText(*v);
}

} // namespace taly
