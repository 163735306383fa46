#include "core/defaults.h"

#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

static void initCoreResources() { Q_INIT_RESOURCE(core); }

namespace taly {

QByteArray defaultSettings() {
    initCoreResources();
    QFile f(QStringLiteral(":/taly/DEFAULT.INI"));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void writeDefaultSettingsIfMissing(const QString& programFolder) {
    const QString path = settingsPath(programFolder);
    if (QFileInfo::exists(path)) return;
    QSaveFile f(path);
    const QByteArray bytes = defaultSettings();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        throw Error("Cannot create file \"" + text::toBig5(native).value_or(QFile::encodeName(native)) +
                    "\". " + text::toBig5(f.errorString()).value_or("Access denied"));
    }
}

} // namespace taly
