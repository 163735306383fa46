#include "locate/zipprobe.h"

#include "core/errors.h"
#include "core/host.h"
#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "locate/paths.h"
#include "locate/tempfolder.h"
#include "locate/unzipper.h"

#include <QDir>
#include <QFileInfo>

namespace taly {

bool ProbeArchive(const QString& archivePath, const QString& programFolder, Host& host, ClaimKind& kind,
                  QByteArray& month, QString& xmlPath) {
    kind = ClaimKind::Set10;
    xmlPath.clear();
    ResetTempFolder(programFolder);
    const QString temp = programFolder + QStringLiteral("temp/");
    {
        // The window repaints once the archive is out; nothing may touch temp meanwhile.
        BusyGuard busy(host);
        try {
            Unzipper zip;
            zip.open(archivePath);
            zip.extract(temp, QStringLiteral("*.*"));
            host.processEvents();
            zip.close();
        } catch (const Error&) {
            return false; // whatever came out so far stays in temp
        }
    }

    if (!paths::findFileNamed(temp, QStringLiteral("totfa.10")).isEmpty()) {
        kind = ClaimKind::Set10;
        month = claimMonthOfSet(temp);
        return true;
    }
    const QStringList entries = QDir(temp).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        if (paths::extensionOf(name) != QLatin1String(".XML")) continue;
        if (ProbeXmlClaim(temp + name, month)) {
            xmlPath = temp + name;
            kind = ClaimKind::Xml;
            return true;
        }
    }
    return false;
}

} // namespace taly
