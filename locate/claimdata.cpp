#include "locate/claimdata.h"

#include "claims/xmlclaim.h"
#include "locate/paths.h"

#include <QDir>

namespace taly {

bool isClaimDataName(const QString& fileName) {
    static const QString set10[] = {QStringLiteral("totfa.10"), QStringLiteral("dtlfa.10"),
                                    QStringLiteral("ordfa.10")};
    for (const QString& name : set10)
        if (paths::equalsIgnoreAsciiCase(fileName, name)) return true;
    return paths::extensionOf(fileName) == QLatin1String(".XML");
}

ClaimKind FindClaimData(const QString& folder, QByteArray& month, QString& xmlPath, qint64* xmlBytesRead) {
    if (!paths::findFileNamed(folder, QStringLiteral("totfa.10")).isEmpty()) return ClaimKind::Set10;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        if (paths::extensionOf(name) != QLatin1String(".XML")) continue;
        if (ProbeXmlClaim(folder + name, month, xmlBytesRead)) {
            xmlPath = folder + name;
            return ClaimKind::Xml;
        }
    }
    return ClaimKind::Archive;
}

} // namespace taly
