/*
 * Fetches the signature of an already downloaded file, checks the file against it, and deletes
 * whatever did not pass. Both paths come from downloadTarget, so the file must already lie where
 * its use puts it. An exception takes the same cleanup before it travels on.
 */
#include "update/verifieddownload.h"

#include "core/host.h"
#include "update/download.h"
#include "update/signature.h"
#include "update/updateserver.h"

#include <QFile>
#include <QFileInfo>

namespace taly {

bool VerifyDownload(const UpdateServer& server, const DownloadUse& use, const QString& programFolder,
                    const QByteArray& publicKey, Host& host, bool keepSignature) {
    const QString file = downloadTarget(programFolder, use);
    const DownloadUse sigUse = downloads::signatureOf(use);
    const QString sig = downloadTarget(programFolder, sigUse);
    // A signature left from an earlier fetch must never vouch for this file.
    QFile::remove(sig);
    if (!QFileInfo::exists(file)) return false;

    // Stays false unless the check returns Valid, so a missing key or a failed signature download
    // also deletes the file below.
    bool valid = false;
    try {
        if (publicKey.trimmed().isEmpty()) {
            host.errorBox(noPublicKeyMessage());
        } else if (DownloadToFile(server, sigUse, programFolder, host) == DownloadOutcome::Completed) {
            valid = VerifySignature(file, sig, use.serverName, publicKey) == SignatureCheck::Valid;
        }
    } catch (...) {
        QFile::remove(sig);
        QFile::remove(file);
        throw;
    }
    if (!valid || !keepSignature) QFile::remove(sig);
    if (!valid) QFile::remove(file);
    return valid;
}

} // namespace taly
