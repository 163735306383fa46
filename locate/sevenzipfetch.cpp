#include "locate/sevenzipfetch.h"

#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/session.h"
#include "locate/sevenzip.h"
#include "locate/unzipper.h"
#include "update/download.h"
#include "update/updateserver.h"
#include "update/verifieddownload.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace taly {

namespace {

// Hides the status panel on every way out of the fetch.
struct StatusShown {
    Host& host;
    StatusShown(Host& h, const QByteArray& caption) : host(h) {
        host.showStatus(caption);
        host.processEvents();
    }
    ~StatusShown() { host.hideStatus(); }
};

} // namespace

QString Find7Zip(Session& session, Host& host) {
    const QString own = sevenZipProgram(session.programFolder);
    if (QFileInfo(own).isFile()) return own;
    const QString system = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (!system.isEmpty()) return system;

    StatusShown status(host, text::big5("下載所需檔案"));
    const UpdateServer server = ReadUpdateServer(session.settingsFile());
    const DownloadUse use = downloads::sevenZipPackage();
    switch (DownloadToFile(server, use, session.programFolder, host)) {
    case DownloadOutcome::NoInternetHandle:
        host.errorBox(text::big5("網路錯誤"));
        break;
    case DownloadOutcome::NoUrlHandle:
        host.errorBox(text::big5("網址錯誤"));
        return {};
    case DownloadOutcome::Completed:
        break;
    }

    // Nothing of the package is unpacked before its signature holds; a package that fails is gone.
    VerifyDownload(server, use, session.programFolder, session.updatePublicKey, host);
    const QString package = downloadTarget(session.programFolder, use);
    if (!QFileInfo::exists(package)) {
        host.errorBox(text::big5("檔案未下載,請重新再試"));
        return {};
    }
    ExtractZip(package, session.programFolder, QStringLiteral("*.*"), ZipEntries::All, host);
    QFile::remove(package);

    if (QFileInfo(own).isFile())
        QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                       QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return own;
}

} // namespace taly
