/*
 * Starts the test program again as a child, if asked under the user nobody. The ids are looked up
 * in the parent and the user is changed in the child, between fork and exec.
 */
#include "tests/support/selfexec.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace taly::test {

namespace {
struct Ids {
    bool found = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
// The ids are copied out because getpwnam returns storage that later calls may overwrite. Without
// such a user they stay 0, which is root, so found must be checked.
Ids nobody() {
    Ids ids;
    if (const passwd* pw = ::getpwnam("nobody")) {
        ids.found = true;
        ids.uid = pw->pw_uid;
        ids.gid = pw->pw_gid;
    }
    return ids;
}
} // namespace

bool canRunAsNobody() {
    return ::geteuid() == 0 && nobody().found;
}
unsigned nobodyUid() {
    return nobody().uid;
}
unsigned nobodyGid() {
    return nobody().gid;
}

void startChild(QProcess& process, const QStringList& arguments, bool asNobody) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A process that changed its user may not inspect its own threads, which leak checking needs.
    if (asNobody) env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (asNobody) {
        const Ids ids = nobody();
        process.setChildProcessModifier([ids] {
            // The order matters: once setuid has given up root, the groups can no longer be
            // changed. If any step fails, the child exits before the program starts, rather than
            // running with root's rights.
            if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)
                ::_exit(126);
        });
    }
    process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("child")} + arguments);
}

} // namespace taly::test
