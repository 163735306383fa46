/*
 * Implements the parts of the recording host that convert text or wait for a process.
 */
#include "tests/support/recordinghost.h"

#include "core/text.h"

#include <QEventLoop>
#include <QProcess>

namespace taly::test {

QString RecordingHost::Box::utf8() const {
    // Before ::, the name text means the namespace, not the member.
    return text::fromBig5(text);
}

QStringList RecordingHost::boxTexts() const {
    QStringList r;
    for (const Box& b : boxes)
        r.append(b.utf8());
    return r;
}

void RecordingHost::waitForProcess(QProcess& process) {
    ++waits;
    processEvents();
    // The hook run by processEvents may have asked to quit; an event loop started after that would
    // miss the request.
    if (quit || process.state() == QProcess::NotRunning) return;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    m_loop = &loop;
    if (process.state() != QProcess::NotRunning) loop.exec();
    m_loop = nullptr;
}

void RecordingHost::requestQuit() {
    quit = true;
    if (m_loop) m_loop->quit();
}

} // namespace taly::test
