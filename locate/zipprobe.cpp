#include "locate/zipprobe.h"

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/host.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "locate/unzipper.h"

namespace taly {

bool ProbeArchive(const QString& archivePath, const Session& session, Host& host, ClaimKind& kind,
                  QByteArray& month, QString& xmlPath) {
    kind = ClaimKind::Set10;
    xmlPath.clear();
    ResetTempFolder(session);
    const QString temp = session.tempFolder();
    {
        // The window repaints once the archive is out; nothing may touch temp meanwhile.
        BusyGuard busy(host);
        try {
            Unzipper zip;
            zip.open(archivePath);
            zip.extractClaimData(temp, QStringLiteral("*.*"));
            host.processEvents();
            zip.close();
        } catch (const ExtractionRefused&) {
            throw; // too large: say so rather than "no claim data"
        } catch (const Error&) {
            return false; // whatever came out so far stays in temp
        }
    }

    const ClaimKind found = FindClaimData(temp, month, xmlPath);
    if (found == ClaimKind::Archive) return false;
    kind = found;
    if (kind == ClaimKind::Set10) month = claimMonthOfSet(temp);
    return true;
}

bool ProbeArchiveForSearch(const QString& archivePath, const Session& session, Host& host, QByteArray& month,
                           qint64* xmlBytesRead) {
    const QString temp = session.tempFolder();
    {
        BusyGuard busy(host);
        try {
            Unzipper zip;
            zip.open(archivePath);
            bool hasTotfa = false, hasXml = false;
            for (const QString& name : zip.entryNames()) {
                if (paths::equalsIgnoreAsciiCase(name, QStringLiteral("totfa.10")))
                    hasTotfa = true;
                else if (paths::extensionOf(name) == QLatin1String(".XML"))
                    hasXml = true;
            }
            if (!hasTotfa && !hasXml) return false;
            // A totfa.10 that comes out decides before any XML file is looked at.
            ResetTempFolder(session);
            if (hasTotfa) zip.extractClaimData(temp, QStringLiteral("totfa.10"));
            if (hasXml && paths::findFileNamed(temp, QStringLiteral("totfa.10")).isEmpty())
                zip.extractClaimData(temp, QStringLiteral("*.XML"));
            host.processEvents();
            zip.close();
        } catch (const ExtractionRefused&) {
            throw;
        } catch (const Error&) {
            return false;
        }
    }
    QString xmlPath;
    const ClaimKind found = FindClaimData(temp, month, xmlPath, xmlBytesRead);
    if (found == ClaimKind::Archive) return false;
    if (found == ClaimKind::Set10) month = claimMonthOfSet(temp);
    return true;
}

} // namespace taly
