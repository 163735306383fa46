#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace taly {

class Host;
struct UpdateServer;

// What became of a download; the callers decide what follows each.
enum class DownloadOutcome {
    NoInternetHandle, // the web client could not be set up (also: an unusable server setting)
    NoUrlHandle,      // no answer at all: no server, no connection, no response, a bad redirect
    Completed,        // the target holds the body of the answer, whatever its status, as far as it came
};

// Bounds that keep a bad network from hanging the window or filling the disk. A transfer
// that runs into one, or that a close of the window ends, ends as completed with what arrived
// (no URL handle when nothing did); the checks after it refuse it. The defaults are those of
// the two large files.
struct DownloadLimits {
    int connectTimeoutMs = 4000;
    int stallTimeoutMs = 30000;                      // no byte of the answer for this long ends the transfer
    int totalTimeoutMs = 20 * 60 * 1000;             // the whole transfer; 0 for no bound beyond the others
    qint64 maxBodyBytes = qint64(256) * 1024 * 1024; // the body is cut here
};

// One use of DownloadToFile: the file in the server's folder, its name in Update/, the block
// size and the progress bar's maximum (0: the bar does not move).
struct DownloadUse {
    QByteArray serverName;
    QString targetName;
    int blockSize = 2048;
    int progressMaximum = 0;
    DownloadLimits limits;
};

namespace downloads {
// TALYnew.INI: 512-byte blocks, no progress; 64 KiB and 5 s at most (3 s to connect, 3 s
// without a byte), since start-up waits for it.
DownloadUse versionFile();
// TALYgauge.exe: 2048-byte blocks, the bar up to 4900; 256 MiB and 20 minutes at most
// (4 s to connect, 30 s without a byte).
DownloadUse newExecutable();
// 7zip.zip: 2048-byte blocks, the bar up to 2650; the bounds of the executable.
DownloadUse sevenZipPackage();
// The minisign signature <name>.minisig of a use's file: 512-byte blocks, no progress, the
// bounds of the version file.
DownloadUse signatureOf(const DownloadUse& use);
} // namespace downloads

// The boxes of the two commands that download a program (the link, the 7-Zip fetch): "網路錯誤"
// for no internet handle, "網址錯誤" for no URL handle, nothing when completed. False when the
// command ends here (no URL handle); otherwise it goes on and tests for the file.
bool reportDownloadOutcome(DownloadOutcome outcome, Host& host);

// programFolder + "Update/" + the use's target name.
QString downloadTarget(const QString& programFolder, const DownloadUse& use);

// Fetches serverName from the server's folder into target. The target is made afresh (an old
// file or a link at its place removed, never followed, and the file created exclusively)
// only once the server has answered: after NoInternetHandle or NoUrlHandle an existing target
// is untouched. With progressMaximum > 0 the bar is set to that maximum and position 0 first
// and advances one step per block of blockSize bytes received and one more for the end, so an
// empty body gives one step and a body of exactly one block two. Throughout every transfer
// the window repaints at short intervals under the busy guard, and a close of the window
// (host.quitRequested()) ends the transfer. Shows no message.
// A target that cannot be created raises taly::Error ("Cannot create file ...").
// Requests carry the agent "TALYgauge" and no-cache headers, use the proxy of the
// environment, and follow at most 5 redirects, to http and https only.
DownloadOutcome DownloadToFile(const UpdateServer& server, const QByteArray& serverName,
                               const QString& target, int blockSize, int progressMaximum, Host& host,
                               const DownloadLimits& limits = {});

inline DownloadOutcome DownloadToFile(const UpdateServer& server, const DownloadUse& use,
                                      const QString& programFolder, Host& host) {
    return DownloadToFile(server, use.serverName, downloadTarget(programFolder, use), use.blockSize,
                          use.progressMaximum, host, use.limits);
}

} // namespace taly
