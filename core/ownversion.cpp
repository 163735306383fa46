#include "core/ownversion.h"

#include "platform/fileversion.h"

#include <QCoreApplication>

namespace taly {

QByteArray OwnVersionText() {
    const QString self = QCoreApplication::applicationFilePath();
    if (self.isEmpty()) return QByteArray();
    const auto v = platform::readVersionRecord(self);
    if (!v) return QByteArray();
    return QByteArray::number(v->major) + '.' + QByteArray::number(v->minor) + '.' +
           QByteArray::number(v->release) + '.' + QByteArray::number(v->build);
}

} // namespace taly
