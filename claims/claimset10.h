#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace taly {

class CaseTypeList;
class CodeIndex;
class Host;
class IndicatorTable;

// The two counting options of the window.
struct CountOptions {
    bool unuseDT05 = false; // leave the excluded case types out of the counted cases and counts
    bool noC1 = false;      // skip orders of order type 4
};

// The claim month of the .10 set in folder: bytes 12-16 of the first 307-byte record of
// totfa.10 (name matched without regard to case), up to the first NUL, taken unchanged.
// A short file reads as far as it goes. Raises "File not found" / "File access denied".
QByteArray claimMonthOfSet(const QString& folder);
// The same from the named totfa.10 file itself; only a regular file is opened.
QByteArray claimMonthOfTotfa(const QString& filePath);
// The length of a totfa.10 record, and the claim month of the first one (or of as much of it as
// a short file holds).
constexpr qint64 kTotfaRecordLength = 307;
QByteArray claimMonthOfTotfaRecord(QByteArrayView record);

// Counts the .10 claim set in folder into the table and the host's labels and progress bar.
// Raises "File not found", "File access denied" or "Disk read error" for a file that fails (what
// was shown before stays, the counts made so far included), and "Floating point division by
// zero" after counting every order when the denominator is 0 and some order reached a row (every
// percentage then stays "00.00%").
void CountClaimSet(const QString& folder, const CountOptions& options, const CaseTypeList& excluded,
                   const CodeIndex& index, IndicatorTable& table, Host& host);

} // namespace taly
