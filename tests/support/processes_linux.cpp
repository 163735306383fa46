/*
 * Looks through /proc for programs started from a folder and ends them. Update/ is handled first,
 * so a program that its copy has already started is still found when the folder itself is
 * searched.
 */
#include "tests/support/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

namespace taly::test {

QList<qint64> processesOf(const QString& folder) {
    QList<qint64> r;
    const QString canonical = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    if (canonical.size() <= 1) return r;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries of /proc that are not numbers are not processes.
        if (!ok) continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        // A link that cannot be read gives an empty target, which never matches the prefix.
        if (exe.startsWith(canonical) && !exe.mid(canonical.size()).contains(QLatin1Char('/'))) r.append(pid);
    }
    return r;
}

void killProcessesOf(const QString& folder) {
    // The replacement copy too, which runs from Update/ and would start the program later.
    for (const QString& f : {folder + QStringLiteral("/Update"), folder})
        for (qint64 pid : processesOf(f))
            ::kill(pid_t(pid), SIGKILL);
}

} // namespace taly::test
