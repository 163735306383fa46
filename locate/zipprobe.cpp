#include "locate/zipprobe.h"

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/host.h"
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

} // namespace taly
