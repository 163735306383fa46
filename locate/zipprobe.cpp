#include "locate/zipprobe.h"

#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "core/errors.h"
#include "core/host.h"
#include "locate/paths.h"
#include "locate/tempfolder.h"
#include "locate/unzipper.h"

#include <QDir>
#include <QFileInfo>

namespace taly {

namespace {

const QString kTotfa = QStringLiteral("totfa.10");

// The claim data that extracting an archive left in temp: a totfa.10 makes it a .10 set, else
// the first *.XML in listing order that passes the header probe.
bool claimInTemp(const QString& temp, ClaimKind& kind, QByteArray& month, QString& xmlPath,
                 qint64* xmlBytesRead) {
    if (!paths::findFileNamed(temp, kTotfa).isEmpty()) {
        kind = ClaimKind::Set10;
        month = claimMonthOfSet(temp);
        return true;
    }
    const QStringList entries = QDir(temp).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        if (paths::extensionOf(name) != QLatin1String(".XML")) continue;
        if (ProbeXmlClaim(temp + name, month, xmlBytesRead)) {
            xmlPath = temp + name;
            kind = ClaimKind::Xml;
            return true;
        }
    }
    return false;
}

} // namespace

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
    return claimInTemp(temp, kind, month, xmlPath, nullptr);
}

bool ProbeArchiveForSearch(const QString& archivePath, const QString& programFolder, Host& host,
                           QByteArray& month, qint64* xmlBytesRead) {
    const QString temp = programFolder + QStringLiteral("temp/");
    {
        BusyGuard busy(host);
        try {
            Unzipper zip;
            zip.open(archivePath);
            bool hasTotfa = false, hasXml = false;
            for (const QString& name : zip.entryNames()) {
                if (paths::equalsIgnoreAsciiCase(name, kTotfa))
                    hasTotfa = true;
                else if (paths::extensionOf(name) == QLatin1String(".XML"))
                    hasXml = true;
            }
            if (!hasTotfa && !hasXml) return false;
            // A totfa.10 that comes out decides before any XML file is looked at.
            ResetTempFolder(programFolder);
            if (hasTotfa) zip.extract(temp, kTotfa);
            if (hasXml && paths::findFileNamed(temp, kTotfa).isEmpty())
                zip.extract(temp, QStringLiteral("*.XML"));
            host.processEvents();
            zip.close();
        } catch (const Error&) {
            return false;
        }
    }
    ClaimKind kind;
    QString xmlPath;
    return claimInTemp(temp, kind, month, xmlPath, xmlBytesRead);
}

} // namespace taly
