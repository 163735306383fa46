/*
 * Answers questions about the process and its files with direct system calls.
 */
#include "tests/support/hostsystem.h"

#include <QFile>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taly::test {

bool runsAsRoot() {
    return ::geteuid() == 0;
}

quint64 fileIdentity(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link yields its target's inode.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return quint64(st.st_ino);
}

qint64 peakResidentKiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
#ifdef Q_OS_MACOS
    // 1048576 bytes give 1024 KiB.
    return u.ru_maxrss / 1024; // bytes there
#else
    return u.ru_maxrss;
#endif
}

void flushFileSystems() {
    ::sync();
}

} // namespace taly::test
