#pragma once

#include "claims/claimset10.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace taly {

struct tanaMonth;

// Called between the blocks that a probe reads, so that the window's messages can run.
using BetweenBlocks = std::function<void()>;
// Reads up to size bytes into data and gives how many, 0 at the end; raises the file error.
using ReadBlock = std::function<qint64(char* data, qint64 size)>;

// How far the header probe reads at the most. A claim header stands at the start of its file and
// takes a few kilobytes; a file whose header is not decided within this bound is taken for one
// without the header.
constexpr qint64 kProbeBound = 4 * 1024 * 1024;

// The bytes of a claim file that its count reads at a time.
constexpr qint64 kXmlReadChunk = 256 * 1024;

// True when the file at path is an XML claim file whose first tdata holds a non-empty t3;
// that claim month is then stored in month. Shows nothing; raises the file error when the file
// exists but cannot be read.
// The file is read in blocks, and only as far as the answer needs, kProbeBound at the most;
// bytesRead (when given) grows by what was read, and between (when given) runs after every block.
bool ProbeXmlClaim(const QString& path, QByteArray& month, qint64* bytesRead = nullptr,
                   const BetweenBlocks& between = {});
// The same on bytes that read gives from their start (an archive's entry).
bool ProbeXmlClaimFrom(const ReadBlock& read, QByteArray& month, qint64* bytesRead = nullptr,
                       const BetweenBlocks& between = {});
// The same answer for a file's bytes held whole.
bool ProbeXmlClaimBytes(const QByteArray& bytes, QByteArray& month);
// The probe on the start of a file that ends just after a ">": decided tells whether these bytes
// alone give the answer, which is then the whole file's (month included).
bool ProbeXmlClaimStart(const QByteArray& start, QByteArray& month, bool& decided);

// Reads the XML claim file at path, counts its orders into the table, fills the record and
// sets the host's labels and progress bar; reports its own failures through the host. The file is
// read in chunks of about chunkSize bytes (more for a case that does not fit in one), never whole.
void ReadXmlClaim(const QString& path, tanaMonth& record, const CountOptions& options,
                  const CaseTypeList& excluded, const CodeIndex& index, IndicatorTable& table, Host& host,
                  qint64 chunkSize = kXmlReadChunk);

} // namespace taly
