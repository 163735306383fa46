#include "locate/claimdata.h"

#include "claims/xmlclaim.h"
#include "locate/paths.h"

#include <QDir>

namespace taly {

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
