#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

namespace taly {

// The names claim data goes by: the three files of a .10 set, and the XML claim file as a mask of
// its extension. Letters in any case.
inline constexpr std::array<const char*, 3> kSet10Files{"totfa.10", "dtlfa.10", "ordfa.10"};
inline constexpr const char* kXmlClaimMask = "*.xml";

// Whether a file name (an archive entry's name with its folder part already dropped) can be
// claim data: one of the three files of a .10 set or an XML claim file, letters in any case.
// Nothing else is ever read from what an archive holds.
bool isClaimDataName(const QString& fileName);

// What a claim submission turned out to be. Archive: an extracted archive whose claim data is
// still to be looked for; None: no claim data was found.
enum class ClaimKind { Set10, Xml, Archive, None };

// The claim data in one folder (the folder of an extracted archive), subfolders not looked
// at: a totfa.10 in any letter case makes it a .10 set; else the first *.XML in listing order
// that passes the XML header probe makes it an XML claim, named in xmlPath, with its claim
// month in month (which the probe of a file that failed may have changed as well). None
// when there is neither. Errors of the header probe are raised. between (when given) runs
// between the blocks the header probe reads.
ClaimKind FindClaimData(const QString& folder, QByteArray& month, QString& xmlPath,
                        const std::function<void()>& between = {});

} // namespace taly
