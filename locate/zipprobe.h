#pragma once

#include "locate/claimdata.h"

#include <QByteArray>
#include <QString>

namespace taly {

class Host;
struct Session;

// Extracts the zip archive into the run's temp folder (reset first) and looks there
// for claim data: a totfa.10 (any letter case) makes it a .10 set with the set's claim month,
// else the first *.XML in listing order that passes the XML header probe makes it an XML
// claim, with xmlPath naming that file in temp. Only entries that can be claim data are
// extracted. A missing, empty or unreadable archive finds nothing; one too large to extract
// raises ExtractionRefused. month is meaningful only when the result is true (the header probe of a file that
// failed may have changed it). Errors while reading the claim month or probing an XML file
// are raised.
bool ProbeArchive(const QString& archivePath, const Session& session, Host& host, ClaimKind& kind,
                  QByteArray& month, QString& xmlPath);

// The drive search's zip probe, with ProbeArchive's answer (true with the claim month) but
// reading no more than the answer needs: an archive whose directory names no totfa.10 and no
// *.XML (after the folder parts are dropped) is not extracted at all, and temp is left as it
// is; of the others only those entries go into temp (the totfa.10 entries, or the XML ones
// when no totfa.10 comes out). xmlBytesRead (when given) grows by what the XML header probe
// read.
bool ProbeArchiveForSearch(const QString& archivePath, const Session& session, Host& host, QByteArray& month,
                           qint64* xmlBytesRead = nullptr);

} // namespace taly
