/*
 * Recognises claim data, by name alone for single files and, for a folder, by a totfa.10 or an XML
 * file whose header passes the probe.
 */
#include "locate/claimdata.h"

#include "claims/xmlclaim.h"
#include "locate/paths.h"

#include <QDir>

namespace taly {

bool isClaimDataName(const QString& fileName) {
    for (const char* name : kSet10Files)
        if (paths::equalsIgnoreAsciiCase(fileName, QLatin1String(name))) return true;
    // The + 1 skips the asterisk of "*.xml", leaving ".xml" to compare with the extension.
    return paths::equalsIgnoreAsciiCase(paths::extensionOf(fileName), QLatin1String(kXmlClaimMask + 1));
}

ClaimKind FindClaimData(const QString& folder, QByteArray& month, QString& xmlPath,
                        const std::function<void()>& between) {
    if (!paths::findFileNamed(folder, QStringLiteral("totfa.10")).isEmpty()) return ClaimKind::Set10;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        if (paths::extensionOf(name) != QLatin1String(".XML")) continue;
        // The name is appended directly, so folder must already end in a separator.
        if (ProbeXmlClaim(folder + name, month, nullptr, between)) {
            xmlPath = folder + name;
            return ClaimKind::Xml;
        }
    }
    return ClaimKind::None;
}

} // namespace taly
