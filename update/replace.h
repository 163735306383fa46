#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace taly {

// The installed executable of a program folder, whatever the running file is called.
QString installedExecutable(const QString& programFolder);
// Where the download link puts a new executable; start-up removes a leftover one. It keeps
// the name that the update server gives it.
QString downloadedExecutable(const QString& programFolder);

// The program folder as the replacement mode's second argument gives it: taken whole, less
// one pair of double quotes around it that a caller may have added.
QString replacementFolder(const QString& argument);

// Copies source over target without a moment in which target is missing or partly written:
// the copy goes to a new file beside target, is flushed to disk, gets its run bit and is then
// renamed over target. On failure target is left as it was and error says why.
bool replaceExecutable(const QString& source, const QString& target, QString* error);

struct ReplacementOptions {
    // How long the mode waits for the window runs of the folder to end, and the pause between
    // two looks.
    std::chrono::milliseconds bound{30000};
    std::chrono::milliseconds pause{100};
    // Starts program detached, with no arguments, in folder; false when it cannot be started.
    std::function<bool(const QString& program, const QString& folder)> start;
    // Called before each pause while a window run of the folder is alive (tests act here).
    std::function<void(int attempt)> onWait;
};

struct ReplacementResult {
    int status = 0;  // the process's exit status: 0 when the new program is installed and started
    QString message; // one line for standard error when something failed; empty otherwise
};

// The replacement mode: installs source as the program of the folder named by folderArgument
// once no window of that folder runs any more, then starts the installed program. When the
// wait runs out or the copy fails, the old program stays and is started all the same. With no
// folder nothing is replaced or started.
ReplacementResult runReplacementMode(const QString& folderArgument, const QString& source,
                                     const ReplacementOptions& options = {});

} // namespace taly
