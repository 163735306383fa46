/*
 * Compares the version offered by the server with that of the running executable and returns the
 * link state. The downloaded version file is only a carrier and is removed once read.
 */
#include "update/versioncheck.h"

#include "core/settings.h"
#include "update/download.h"
#include "update/fileversions.h"
#include "update/updateserver.h"

#include <QFile>
#include <QFileInfo>

namespace taly {

UpdateLinkState RunVersionCheck(const QString& programFolder, const QString& runningExecutable, Host& host,
                                const QByteArray& defaultServer) {
    const DownloadUse use = downloads::versionFile();
    const UpdateServer server = ReadUpdateServer(settingsPath(programFolder), defaultServer);
    if (DownloadToFile(server, use, programFolder, host) != DownloadOutcome::Completed)
        return UpdateLinkState::NoConnection;

    const QString file = downloadTarget(programFolder, use);
    // A completed download that left no file counts as an offer, not as a lost connection.
    if (!QFileInfo::exists(file)) return UpdateLinkState::NewerAvailable;
    const FileVersionNumbers running = ReadFileVersion(runningExecutable);
    const FileVersionNumbers offered = ReadVersionFile(file);
    QFile::remove(file);
    // Only a strictly higher offer counts: an equal or older one gives UpToDate.
    return compareVersions(offered, running) > 0 ? UpdateLinkState::NewerAvailable
                                                 : UpdateLinkState::UpToDate;
}

} // namespace taly
