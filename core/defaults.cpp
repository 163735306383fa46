#include "core/defaults.h"

#include "core/conditions.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

static void initCoreResources() {
    Q_INIT_RESOURCE(core);
}

namespace taly {

QByteArray defaultSettings() {
    initCoreResources();
    QFile f(QStringLiteral(":/taly/DEFAULT.INI"));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void writeDefaultSettingsIfMissing(const QString& programFolder) {
    const QString path = settingsPath(programFolder);
    // A file that is there needs nothing, whether or not its lock can be had just now.
    if (QFileInfo::exists(path)) return;
    QString why;
    if (IniFile(path).createIfMissing(defaultSettings(), &why)) return;
    if (why.isEmpty()) why = QStringLiteral("Access denied");
    throw Error("Cannot create file \"" + text::pathForMessage(QFileInfo(path).absoluteFilePath()) + "\". " +
                text::toBig5(why).value_or("Access denied"));
}

void fillDesignTimeRows(IndicatorTable& table) {
    CodeIndex unused; // the designed rows index nothing
    Conditions(table, unused).loadFrom(IniDocument(defaultSettings()), text::big5("眼科"));
}

} // namespace taly
