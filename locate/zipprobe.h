#pragma once

#include "claims/xmlclaim.h"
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
// are raised. The window's messages run after the extraction and while the header probe reads.
bool ProbeArchive(const QString& archivePath, const Session& session, Host& host, ClaimKind& kind,
                  QByteArray& month, QString& xmlPath);

// The drive search's zip probe, with ProbeArchive's answer (true with the claim month) read
// from the archive's entries in place: nothing is extracted, and temp is left as it is. Of the
// entries of one name the last in the archive counts, as an extraction leaves it. A totfa.10
// gives its month from its first record; else the XML entries, in archive order, go through the
// header probe, which reads no more than kProbeBound of each. An entry that cannot be read, or
// that turns out damaged, counts as absent, as an extraction skips it; an entry small enough is
// read to its end for that. xmlBytesRead (when given) grows by what the header probe read;
// between (when given) runs between the blocks read.
bool ProbeArchiveForSearch(const QString& archivePath, QByteArray& month, qint64* xmlBytesRead = nullptr,
                           const BetweenBlocks& between = {});

} // namespace taly
