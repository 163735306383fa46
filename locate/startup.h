#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace taly {

struct Session;
class TempSlot;
namespace platform {
class RunLock;
}

// Start-up of a window run, up to where its controls are needed, in two halves around the
// caption (which the window sets in between).

// The program folder (folder, with a trailing separator) and its own files: the group counter
// reset, the run lock taken, the run's temp slot, the folders Update and temp made and hidden,
// a leftover downloaded executable deleted. Failures here are passed over: a folder that cannot
// be made shows up when it is used.
void prepareProgramFolder(Session& session, TempSlot& tempSlot, platform::RunLock& runLock,
                          const QString& folder);

// What the window shows from the settings file.
struct StartupSettings {
    QList<QByteArray> departments; // OPD's names in file order
    QList<QByteArray> months;      // TALYdata's labels in file order
    bool unuseDT05 = false;
    bool noC1 = false;
    QByteArray writeError; // the message of the option write-back that failed; empty when none did
};

// The excluded case types, an empty code index, the built-in default written when no settings
// file is there (its failure is raised: a first start in a folder that cannot be written has no
// file to read); then the reads: the current department, the department list, the month labels
// and the two options; the options that read as set are written back as "1" (nothing when the
// file holds that already), and the current department's conditions are loaded. A write-back
// that fails does not stop the reads: its message is in writeError.
StartupSettings readStartupSettings(Session& session);

} // namespace taly
