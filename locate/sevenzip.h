#pragma once

#include <QString>
#include <QStringList>

namespace taly {

class Host;
struct Session;

// The 7-Zip program in the program folder (Find7Zip says which one runs).
QString sevenZipProgram(const QString& programFolder);

// The 7-Zip command line that extracts what can be claim data of archivePath into outputFolder.
QStringList sevenZipArguments(const QString& outputFolder, const QString& archivePath);

// Extracts an archive of a format other than zip with the 7-Zip program into the claim-data
// folder (the just-emptied temp folder), keeping the window responsive while it runs, and
// then makes the folder of the extracted tree that holds a .10 set the claim-data folder
// (left at temp when there is none). False when it ended the command with its own message.
// Before anything is written, raises ExtractionRefused when the files 7-Zip lists for it
// exceed 4 GiB in all or would not leave a margin free on the folder's volume (as the zip
// reader does); an archive 7-Zip cannot list is extracted as it would be without the listing.
bool ExtractWith7Zip(Session& session, Host& host, const QString& archivePath);

// The first folder, depth first in listing order, that holds an entry named TOTFA.10 in any
// letter case, with its trailing separator; a folder's subfolders listed before its own
// totfa.10 are searched first. Folder links are not followed. Empty when there is none.
QString FindClaimSetFolder(const QString& folder);

} // namespace taly
