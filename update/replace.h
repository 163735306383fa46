#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

namespace taly {

// The installed executable of a program folder, whatever the running file is called.
QString installedExecutable(const QString& programFolder);
// Where the download link puts a new executable; start-up removes a leftover one. It keeps
// the name that the update server gives it.
QString downloadedExecutable(const QString& programFolder);
// Its signature, kept beside it for the replacement mode's own check.
QString downloadedSignature(const QString& programFolder);

// A downloaded executable of this size or less is taken for a transfer cut short.
inline constexpr qint64 kMinimumExecutableSize = 400000;

// Start-up: removes a download (and its signature) that an earlier update left, unless an
// update of the folder is pending right now, whose download it is.
void removeLeftoverDownload(const QString& programFolder);

// The program folder as the replacement mode's second argument gives it: taken whole, less
// one pair of double quotes around it that a caller may have added.
QString replacementFolder(const QString& argument);

// Why program (the bytes of a new executable) may not replace the installed one: empty when
// it is large enough, newer than installed and signed (signature: the text of its minisign
// signature) with publicKey as TALYgauge.exe; otherwise one line that says why (Big5-safe
// Traditional Chinese).
QString replacementRefusal(const QByteArray& program, const QByteArray& signature, const QString& installed,
                           const QByteArray& publicKey);

// Puts bytes in place of target without a moment in which target is missing or partly
// written: they go to a new file beside target, are flushed to disk, get the run bit and are
// then renamed over target. On failure target is left as it was and error says why.
bool replaceExecutable(const QByteArray& bytes, const QString& target, QString* error);

struct ReplacementOptions {
    // How long the mode waits for the window runs of the folder to end, and the pause between
    // two looks.
    std::chrono::milliseconds bound{30000};
    std::chrono::milliseconds pause{100};
    // The key the new program must be signed with.
    QByteArray publicKey;
    // Starts program detached, with no arguments, in folder; false when it cannot be started.
    std::function<bool(const QString& program, const QString& folder)> start;
    // Called before each pause while a window run of the folder is alive (tests act here).
    std::function<void(int attempt)> onWait;
};

struct ReplacementResult {
    int status = 0;  // the process's exit status: 0 when the new program is installed and started
    QString message; // one line for standard error when something failed; empty otherwise
};

// The replacement mode: installs the program read from source (through one descriptor, opened
// once: the running image itself in the program) as the program of the folder named by
// folderArgument, once no window of that folder runs any more and only when it passes
// replacementRefusal right before the rename; then starts the installed program by its
// absolute path. It holds the folder's update lock throughout (the one the starting window
// handed down, else its own), so no window touches the download meanwhile. When the wait runs
// out, or the check or the copy fails, the old program stays and is started all the same.
// With no folder nothing is replaced or started.
ReplacementResult runReplacementMode(const QString& folderArgument, const QString& source,
                                     const ReplacementOptions& options = {});

} // namespace taly
