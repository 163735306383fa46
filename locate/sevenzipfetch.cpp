#include "locate/sevenzipfetch.h"

#include "core/errors.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/text.h"
#include "locate/extractionbound.h"
#include "locate/session.h"
#include "locate/sevenzip.h"
#include "locate/unzipper.h"
#include "platform/executable.h"
#include "platform/regularfile.h"
#include "update/download.h"
#include "update/updateserver.h"
#include "update/verifieddownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace taly {

namespace {

// Takes 7zz, and nothing else, out of the package into the program folder, as a regular file
// of our own with its run bit: the entries named 7zz are unpacked into a folder of Update/
// first, so no other entry of the package, whatever its name, is ever written into the
// program folder. True when the package held it.
bool install7zz(const QString& package, const QString& programFolder, Host& host) {
    const QString unpack = programFolder + QStringLiteral("Update/7zip.unpack");
    QDir(unpack).removeRecursively();
    QFile::remove(unpack); // a file or link of that name
    if (!QDir().mkpath(unpack))
        throw Error(text::big5("無法建立解壓縮資料夾 ") + text::pathForMessage(unpack));
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{unpack};

    ExtractZip(package, unpack, QStringLiteral("7zz"), ZipEntries::All, host);

    QFile unpacked(unpack + QStringLiteral("/7zz"));
    if (!platform::openRegularFile(unpacked, QIODevice::ReadOnly)) return false;
    const QByteArray program = unpacked.readAll();
    if (unpacked.error() != QFileDevice::NoError)
        throw Error(text::big5("無法讀取解壓縮的 7zz:") + text::pathForMessage(unpacked.fileName()));
    const QString own = sevenZipProgram(programFolder);
    QString why;
    const auto perms = platform::withRunBits(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // A link planted at the place is removed, never followed.
    if (QFileInfo(own).isSymLink()) QFile::remove(own);
    if (!replaceWholeFile(own, program, &why, perms))
        throw Error(text::big5("無法寫入 7-Zip 程式 ") + text::pathForMessage(own) + " " +
                    text::toBig5(why).value_or(QByteArray()));
    return true;
}

} // namespace

QString Find7Zip(Session& session, Host& host) {
    const QString own = sevenZipProgram(session.programFolder);
    if (QFileInfo(own).isFile()) return own;
    const QString system = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (!system.isEmpty()) return system;

    StatusShown status(host, text::big5("下載所需檔案"));
    const UpdateServer server = ReadUpdateServer(session.settingsFile(), session.updateServerDefault);
    const DownloadUse use = downloads::sevenZipPackage();
    const DownloadOutcome outcome = DownloadToFile(server, use, session.programFolder, host);
    const QString package = downloadTarget(session.programFolder, use);
    // The window was closed meanwhile: the command ends without a word.
    if (host.quitRequested()) {
        QFile::remove(package);
        return {};
    }
    if (!reportDownloadOutcome(outcome, host)) return {};

    // Nothing of the package is unpacked before its signature holds; a package that fails is gone.
    VerifyDownload(server, use, session.programFolder, session.updatePublicKey, host);
    if (host.quitRequested()) {
        QFile::remove(package);
        return {};
    }
    if (!QFileInfo::exists(package)) {
        host.errorBox(text::big5("檔案未下載,請重新再試"));
        return {};
    }
    install7zz(package, session.programFolder, host);
    QFile::remove(package);
    // A package without 7zz: starting it fails, and the open command says so.
    return own;
}

} // namespace taly
