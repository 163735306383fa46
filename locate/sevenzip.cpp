#include "locate/sevenzip.h"

#include "core/host.h"
#include "core/text.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/sevenzipfetch.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace taly {

QString sevenZipProgram(const QString& programFolder) {
    return programFolder + QStringLiteral("7zz");
}

bool ExtractWith7Zip(Session& session, Host& host, const QString& archivePath) {
    const QString program = Find7Zip(session, host);
    if (program.isEmpty()) return false;

    BusyGuard busy(host);
    QProcess process;
    process.setProgram(program);
    // An argument list, never a shell. "--" ends the switches, so an archive name that starts
    // with "-" or "@" stays a name; -spd keeps "*" and "?" in it from matching other archives.
    process.setArguments({QStringLiteral("x"),
                          QStringLiteral("-o") + paths::withoutTrailingSeparator(session.claimDataFolder),
                          QStringLiteral("-r"), QStringLiteral("-aoa"), QStringLiteral("-spd"),
                          QStringLiteral("--"), archivePath});
    // No console to answer a password question: an empty input ends it, and the output is not
    // collected, so a full pipe can never stall the program.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        host.errorBox(text::big5("無法解壓縮檔"));
        return false;
    }

    // The window paints and takes input between short blocking waits; the exit code is not
    // judged: a failed extraction shows up as claim data that cannot be found.
    for (;;) {
        host.processEvents();
        if (process.state() == QProcess::NotRunning || host.quitRequested()) break;
        process.waitForFinished(50);
    }
    if (process.state() != QProcess::NotRunning) {
        // The application is closing: stop 7-Zip rather than let it write on into temp
        // while the claim data is looked for.
        process.kill();
        process.waitForFinished(5000);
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
