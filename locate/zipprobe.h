#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

class Host;

// What a claim submission turned out to be. Archive: an extracted archive whose claim data is
// still to be looked for.
enum class ClaimKind { Set10, Xml, Archive };

// Extracts the zip archive into the program folder's temp folder (reset first) and looks there
// for claim data: a totfa.10 (any letter case) makes it a .10 set with the set's claim month,
// else the first *.XML in listing order that passes the XML header probe makes it an XML
// claim, with xmlPath naming that file in temp. A missing, empty or unreadable archive finds
// nothing. month is meaningful only when the result is true (the header probe of a file that
// failed may have changed it). Errors while reading the claim month or probing an XML file
// are raised.
bool ProbeArchive(const QString& archivePath, const QString& programFolder, Host& host, ClaimKind& kind,
                  QByteArray& month, QString& xmlPath);

// The drive search's zip probe, with ProbeArchive's answer (true with the claim month) but
// reading no more than the answer needs: an archive whose directory names no totfa.10 and no
// *.XML (after the folder parts are dropped) is not extracted at all; of the others only those
// entries go into temp (the totfa.10 entries, or the XML ones when there is no totfa.10).
// xmlBytesRead (when given) grows by what the XML header probe read.
bool ProbeArchiveForSearch(const QString& archivePath, const QString& programFolder, Host& host,
                           QByteArray& month, qint64* xmlBytesRead = nullptr);

} // namespace taly
