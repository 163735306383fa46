/*
 * Runs a child to its end; one that is too slow is killed and waited for, so none is left behind.
 */
#include "tests/support/selfexec.h"

#include <QProcess>

namespace taly::test {

int runChild(const QStringList& arguments, bool asNobody, int timeoutMs) {
    QProcess p;
    startChild(p, arguments, asNobody);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace taly::test
