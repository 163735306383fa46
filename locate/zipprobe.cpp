#include "locate/zipprobe.h"

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/filereading.h"
#include "core/host.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "locate/unzipper.h"

#include <QHash>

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
            ExtractZip(archivePath, temp, QStringLiteral("*.*"), ZipEntries::ClaimData, host);
        } catch (const ExtractionRefused&) {
            throw; // too large: say so rather than "no claim data"
        } catch (const Error&) {
            return false; // whatever came out so far stays in temp
        }
    }

    BusyGuard busy(host);
    const ClaimKind found = FindClaimData(temp, month, xmlPath, [&host] { host.processEvents(); });
    if (found == ClaimKind::None) return false;
    kind = found;
    if (kind == ClaimKind::Set10) month = claimMonthOfSet(temp);
    return true;
}

namespace {

// Reads an entry small enough on to its end, so that a damaged one counts as absent, as an
// extraction skips it. A larger one is taken as its first bytes show it.
bool wholeIfSmall(ZipEntryReader& in, const Unzipper::Entry& e) {
    return e.size > quint64(kProbeBound) || in.readToEnd();
}

} // namespace

bool ProbeArchiveForSearch(const QString& archivePath, QByteArray& month, qint64* xmlBytesRead,
                           const BetweenBlocks& between) {
    Unzipper zip;
    QList<Unzipper::Entry> entries;
    try {
        zip.open(archivePath);
        entries = zip.entries();
    } catch (const Error&) {
        return false;
    }
    // A name is one file whatever its letter case, and the last entry of it is the one that
    // would land.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < entries.size(); ++i)
        last.insert(paths::upperAscii(entries[i].name), i);
    const auto lands = [&](qsizetype i) { return last.value(paths::upperAscii(entries[i].name)) == i; };

    // A totfa.10 decides before any XML file is looked at: the last one that reads, as an
    // extraction leaves the last one it could write.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const Unzipper::Entry& e = entries[i];
        if (!paths::equalsIgnoreAsciiCase(e.name, QLatin1String(kSet10Files[0]))) continue;
        ZipEntryReader in(zip, e);
        if (!in.isOpen()) continue;
        QByteArray record(kTotfaRecordLength, '\0');
        try {
            record.truncate(readFullFrom([&in](char* d, qint64 n) { return in.read(d, n); }, record.data(),
                                         record.size()));
        } catch (const Error&) {
            continue;
        }
        if (between) between();
        if (!wholeIfSmall(in, e)) continue;
        month = claimMonthOfTotfaRecord(record);
        return true;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Unzipper::Entry& e = entries[i];
        if (!lands(i) ||
            !paths::equalsIgnoreAsciiCase(paths::extensionOf(e.name), QLatin1String(kXmlClaimMask + 1)))
            continue;
        ZipEntryReader in(zip, e);
        if (!in.isOpen()) continue;
        QByteArray found = month;
        try {
            if (!ProbeXmlClaimFrom([&in](char* d, qint64 n) { return in.read(d, n); }, found, xmlBytesRead,
                                   between))
                continue;
        } catch (const Error&) {
            continue; // damaged data: an extraction would have skipped the entry
        }
        if (!wholeIfSmall(in, e)) continue;
        month = found;
        return true;
    }
    return false;
}

} // namespace taly
