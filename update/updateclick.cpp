#include "update/updateclick.h"

#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/executable.h"
#include "platform/updatelock.h"
#include "update/download.h"
#include "update/fileversions.h"
#include "update/replace.h"
#include "update/updateserver.h"
#include "update/verifieddownload.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace taly {

using text::big5;

bool startDetachedProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool CupdateClick(const QString& programFolder, const QByteArray& publicKey, const QByteArray& defaultServer,
                  Host& host, const StartDetached& start) {
    BusyGuard busy(host);
    StatusShown status(host, big5("檔案下載中"));

    const QString download = downloadedExecutable(programFolder);
    // Another window's new copy may be waiting to install its download: that file is not ours.
    platform::UpdateLock pending;
    switch (pending.tryTake(programFolder)) {
    case platform::UpdateLock::State::Held:
        break;
    case platform::UpdateLock::State::Busy:
        host.errorBox(big5("另一個視窗正在下載或安裝新版程式,請稍後再試:") + text::pathForMessage(download));
        return false;
    case platform::UpdateLock::State::Unavailable:
    case platform::UpdateLock::State::NotRegular:
        host.errorBox(big5("無法鎖定更新檔案,請重新再試:") +
                      text::pathForMessage(platform::UpdateLock::lockFile(programFolder)));
        return false;
    }
    for (const QString& file : {download, downloadedSignature(programFolder)})
        if (QFileInfo::exists(file)) QFile::remove(file);

    const DownloadUse use = downloads::newExecutable();
    const UpdateServer server = ReadUpdateServer(settingsPath(programFolder), defaultServer);
    const DownloadOutcome outcome = DownloadToFile(server, use, programFolder, host);
    // The window was closed meanwhile: it ends without a word, leaving nothing half-done.
    auto closed = [&] {
        if (!host.quitRequested()) return false;
        QFile::remove(download);
        QFile::remove(downloadedSignature(programFolder));
        return true;
    };
    if (closed()) return false;
    if (!reportDownloadOutcome(outcome, host)) return false; // the file test below reports a missing file
    if (!QFileInfo::exists(download)) {
        host.errorBox(big5("檔案未下載,請重新再試"));
        return false;
    }

    // Against the installed program of the folder, whatever the running file is called.
    if (CompareFileVersions(download, installedExecutable(programFolder)) <= 0) {
        if (ReadFileVersion(download).major == 0)
            host.errorBox(big5("檔案下載不完全,請重新下載")); // an error page has no version either
        else
            host.informationBox(big5("已經是最新版本"));
        QFile::remove(download);
        return false;
    }
    if (QFileInfo(download).size() <= kMinimumExecutableSize) {
        host.errorBox(big5("檔案下載不完全,請重新下載"));
        QFile::remove(download);
        return false;
    }
    // Deletes a download that fails; without a key it has said so itself.
    // The signature stays for the copy, which checks its own bytes against it once more.
    const bool verified = VerifyDownload(server, use, programFolder, publicKey, host, true);
    if (closed()) return false;
    if (!verified) {
        if (!publicKey.trimmed().isEmpty()) host.errorBox(big5("下載的檔案未通過簽章驗證,已刪除,請重新下載"));
        return false;
    }

    // The folder goes as one argument as it is: no quotes, no shell. The copy inherits the
    // update lock and holds it until it has installed itself.
    const bool started = platform::makeExecutable(download) && pending.handDown() &&
                         start(download, {QStringLiteral("update"), programFolder});
    pending.keepFromChildren();
    if (!started) {
        // Ending now would leave the clinic with no program running.
        host.errorBox(big5("無法啟動更新程式,請重新再試"));
        QFile::remove(download);
        QFile::remove(downloadedSignature(programFolder));
        return false;
    }
    return true;
}

} // namespace taly
