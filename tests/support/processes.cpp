/*
 * Finds processes by the folder of their executable, through the links in /proc, and kills them.
 * The search runs afresh for each folder, just before its signals are sent.
 */
#include "tests/support/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace taly::test {

QList<pid_t> processesOf(const QString& folder) {
    QList<pid_t> r;
    const QString canonical = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    // A missing folder has an empty canonical path, which leaves only the slash.
    if (canonical.size() <= 1) return r;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok) continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        // For /a, this takes /a/prog but not /a/Update/prog; the slash at the end of the prefix
        // keeps /ab/prog out.
        if (exe.startsWith(canonical) && !exe.mid(canonical.size()).contains(QLatin1Char('/'))) r.append(pid);
    }
    return r;
}

void killProcessesOf(const QString& folder) {
    // The replacement copy too, which runs from Update/ and would start the program later.
    for (const QString& f : {folder + QStringLiteral("/Update"), folder})
        for (pid_t pid : processesOf(f))
            ::kill(pid, SIGKILL);
}

} // namespace taly::test
