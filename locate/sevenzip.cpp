#include "locate/sevenzip.h"

#include "core/host.h"
#include "core/text.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/sevenzipfetch.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace taly {

QString sevenZipProgram(const QString& programFolder) {
    return programFolder + QStringLiteral("7zz");
}

QStringList sevenZipArguments(const QString& outputFolder, const QString& archivePath) {
    // An argument list, never a shell. Only entries named like claim data come out, at any
    // depth and in any letter case (-ssc-); a folder of such a name would bring its whole
    // tree, so what lies below one is left out. "--" ends the switches, so an archive name
    // that starts with "-" or "@" stays a name.
    QStringList args{QStringLiteral("x"), QStringLiteral("-o") + outputFolder, QStringLiteral("-r"),
                     QStringLiteral("-aoa"), QStringLiteral("-ssc-")};
    static const char* const names[] = {"totfa.10", "dtlfa.10", "ordfa.10", "*.xml"};
    for (const char* name : names)
        args << QStringLiteral("-i!") + QLatin1String(name);
    for (const char* name : names)
        args << QStringLiteral("-x!%1/*").arg(QLatin1String(name))
             << QStringLiteral("-x!*/%1/*").arg(QLatin1String(name));
    args << QStringLiteral("--") << archivePath;
    return args;
}

bool ExtractWith7Zip(Session& session, Host& host, const QString& archivePath) {
    const QString program = Find7Zip(session, host);
    if (program.isEmpty()) return false;

    BusyGuard busy(host);
    // A FIFO or a device is no archive: 7-Zip would wait on it. Nothing comes out, as for a
    // missing archive (which 7-Zip itself reports, to nobody).
    const QFileInfo archive(archivePath);
    if (!archive.exists() || archive.isDir() || platform::isRegularFile(archivePath)) {
        // 7-Zip takes "*" and "?" in the archive's name as wildcards (only -spd would stop that,
        // and it would stop the name filter too): such a name goes over as a link of a plain name.
        QTemporaryDir linkFolder;
        QString given = archivePath;
        if (archivePath.contains(u'*') || archivePath.contains(u'?')) {
            QString plain = archive.fileName();
            plain.replace(u'*', u'_').replace(u'?', u'_');
            given = linkFolder.filePath(plain);
            if (!linkFolder.isValid() || !QFile::link(archive.absoluteFilePath(), given)) {
                host.errorBox(text::big5("無法解壓縮檔"));
                return false;
            }
        }

        QProcess process;
        process.setProgram(program);
        process.setArguments(
            sevenZipArguments(paths::withoutTrailingSeparator(session.claimDataFolder), given));
        // No console to answer a password question: an empty input ends it, and the output is
        // not collected, so a full pipe can never stall the program.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted()) {
            host.errorBox(text::big5("無法解壓縮檔"));
            return false;
        }

        // The window paints and takes input while 7-Zip runs; the exit code is not judged: a
        // failed extraction shows up as claim data that cannot be found.
        host.waitForProcess(process);
        if (process.state() != QProcess::NotRunning) {
            // The application is closing: stop 7-Zip rather than let it write on into temp
            // while the claim data is looked for.
            process.kill();
            process.waitForFinished(5000);
        }
    }

    const QString found = FindClaimSetFolder(session.claimDataFolder);
    if (!found.isEmpty()) session.claimDataFolder = found;
    return true;
}

QString FindClaimSetFolder(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink()) {
            const QString r = FindClaimSetFolder(folder + e.fileName() + QLatin1Char('/'));
            if (!r.isEmpty()) return r;
        }
        if (paths::equalsIgnoreAsciiCase(e.fileName(), QStringLiteral("TOTFA.10"))) return folder;
    }
    return {};
}

} // namespace taly
