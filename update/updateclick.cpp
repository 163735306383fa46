#include "update/updateclick.h"

#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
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

namespace {

bool makeExecutable(const QString& file) {
    QFileDevice::Permissions p = QFile::permissions(file);
    p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (p & QFileDevice::ReadGroup) p |= QFileDevice::ExeGroup;
    if (p & QFileDevice::ReadOther) p |= QFileDevice::ExeOther;
    return QFile::setPermissions(file, p);
}

} // namespace

bool CupdateClick(const QString& programFolder, const QByteArray& publicKey, Host& host,
                  const StartDetached& start) {
    BusyGuard busy(host);
    StatusShown status(host, big5("檔案下載中"));

    const QString download = downloadedExecutable(programFolder);
    if (QFileInfo::exists(download)) QFile::remove(download);

    const DownloadUse use = downloads::newExecutable();
    const UpdateServer server = ReadUpdateServer(settingsPath(programFolder));
    switch (DownloadToFile(server, use, programFolder, host)) {
    case DownloadOutcome::NoInternetHandle:
        host.errorBox(big5("網路錯誤"));
        break; // the file test below reports the missing file
    case DownloadOutcome::NoUrlHandle:
        host.errorBox(big5("網址錯誤"));
        return false;
    case DownloadOutcome::Completed:
        break;
    }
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
    if (!VerifyDownload(server, use, programFolder, publicKey, host)) {
        if (!publicKey.trimmed().isEmpty()) host.errorBox(big5("下載的檔案未通過簽章驗證,已刪除,請重新下載"));
        return false;
    }

    // The folder goes as one argument as it is: no quotes, no shell.
    if (!makeExecutable(download) || !start(download, {QStringLiteral("update"), programFolder})) {
        // Ending now would leave the clinic with no program running.
        host.errorBox(big5("無法啟動更新程式,請重新再試"));
        QFile::remove(download);
        return false;
    }
    return true;
}

} // namespace taly
