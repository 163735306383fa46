#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

class Host;
struct DownloadUse;
struct UpdateServer;

// After a use's file has been downloaded: fetches its signature <name>.minisig from the same
// server folder into Update/ and verifies the file with publicKey. A file that fails, and its
// signature, are deleted; without a key the program says so in an error box. The signature is
// deleted after a pass too, unless keepSignature. True when the file is there and verified;
// false also when the file was not there to begin with.
bool VerifyDownload(const UpdateServer& server, const DownloadUse& use, const QString& programFolder,
                    const QByteArray& publicKey, Host& host, bool keepSignature = false);

} // namespace taly
