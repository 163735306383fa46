#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

// Whether a file name (an archive entry's name with its folder part already dropped) can be
// claim data: one of the three files of a .10 set or an XML claim file, letters in any case.
// Nothing else is ever read from what an archive holds.
bool isClaimDataName(const QString& fileName);

// What a claim submission turned out to be. Archive: an extracted archive whose claim data is
// still to be looked for, or none was found.
enum class ClaimKind { Set10, Xml, Archive };

// The claim data in one folder (the folder of an extracted archive), subfolders not looked
// at: a totfa.10 in any letter case makes it a .10 set; else the first *.XML in listing order
// that passes the XML header probe makes it an XML claim, named in xmlPath, with its claim
// month in month (which the probe of a file that failed may have changed as well). Archive
// when there is neither. Errors of the header probe are raised. xmlBytesRead (when given) grows
// by what the header probe read.
ClaimKind FindClaimData(const QString& folder, QByteArray& month, QString& xmlPath,
                        qint64* xmlBytesRead = nullptr);

} // namespace taly
