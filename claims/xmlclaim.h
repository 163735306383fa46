#pragma once

#include "claims/claimset10.h"

#include <QByteArray>
#include <QString>

namespace taly {

struct tanaMonth;

// True when the file at path is an XML claim file whose first tdata holds a non-empty t3;
// that claim month is then stored in month. Shows nothing; raises the file error when the file
// exists but cannot be read.
// The file is read in blocks, and only as far as the answer needs; bytesRead (when given) grows
// by what was read.
bool ProbeXmlClaim(const QString& path, QByteArray& month, qint64* bytesRead = nullptr);
// The same answer for a file's bytes held whole.
bool ProbeXmlClaimBytes(const QByteArray& bytes, QByteArray& month);
// The probe on the start of a file that ends just after a ">": decided tells whether these bytes
// alone give the answer, which is then the whole file's (month included).
bool ProbeXmlClaimStart(const QByteArray& start, QByteArray& month, bool& decided);

// Reads the XML claim file at path, counts its orders into the table, fills the record and
// sets the host's labels and progress bar; reports its own failures through the host.
void ReadXmlClaim(const QString& path, tanaMonth& record, const CountOptions& options,
                  const CaseTypeList& excluded, const CodeIndex& index, IndicatorTable& table, Host& host);

} // namespace taly
