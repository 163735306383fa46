#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace taly::test {

// Processes whose executable lies directly in folder (a replaced file reads "... (deleted)").
QList<pid_t> processesOf(const QString& folder);

// Ends the processes of folder (SIGKILL); a test never leaves a program of its folders running.
void killProcessesOf(const QString& folder);

} // namespace taly::test
