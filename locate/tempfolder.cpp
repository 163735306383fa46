#include "locate/tempfolder.h"

#include "platform/hidden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace taly {

bool ClearFolder(const QString& path) {
    const QFileInfo info(path);
    // QDir would list the link's target and empty it; the link alone goes.
    if (info.isSymLink()) return QFile::remove(path);
    if (!info.exists()) return false;
    if (!info.isDir()) return QFile::remove(path);
    // removeRecursively unlinks the links it meets inside without descending into them.
    return QDir(path).removeRecursively();
}

void ResetTempFolder(const QString& programFolder) {
    const QString temp = programFolder + QStringLiteral("temp");
    ClearFolder(temp);
    QDir().mkpath(temp);
    platform::setHiddenAttribute(temp);
}

} // namespace taly
