#pragma once

#include <QList>
#include <QString>

namespace taly::test {

// Processes whose executable lies directly in folder (a replaced file reads "... (deleted)").
QList<qint64> processesOf(const QString& folder);

// Ends the processes of folder and of its Update/ (SIGKILL): a test never leaves a program of
// its folders running, nor a replacement copy that would start one later.
void killProcessesOf(const QString& folder);

} // namespace taly::test
