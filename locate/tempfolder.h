#pragma once

#include "platform/filelock.h"

#include <QString>

namespace taly {

struct Session;

// Deletes the folder with everything in it, at any depth. Links are removed as links: no
// folder link is followed, so nothing outside the folder is touched (a path that is itself a
// link loses only the link; a plain file of that name is deleted too). True when something
// was there and is gone; false when there was nothing or something stayed.
bool ClearFolder(const QString& path);

// Empties the run's temp folder (Session::tempFolder): deleted, created again and hidden.
// Every step's outcome is ignored; a folder that could not be created shows up when the next
// extraction into it fails. Raises when the run has no temp folder of its own.
void ResetTempFolder(const Session& session);

// The temp folder of one window run. Clinics start the program twice: each run of a program
// folder takes a folder of its own, so that one never resets or fills the folder that another
// is reading, also between commands (a recalculation reads what the open command left). The
// first run takes "temp", a run beside it "temp2", then "temp3", and so on. A lock on a hidden
// file beside the folder (".temp.lock") holds it for as long as the object lives; the kernel drops
// it when the run ends, however it ends, so the next run takes the folder at once. Anything but a
// regular file at a lock file's path is refused: no folder is taken then.
class TempSlot {
  public:
    TempSlot();
    ~TempSlot();
    TempSlot(const TempSlot&) = delete;
    TempSlot& operator=(const TempSlot&) = delete;

    // Takes the first folder that no running program holds. False when none can be taken:
    // the program folder cannot be written, a lock file is no regular file, or too many runs
    // hold one.
    bool acquire(const QString& programFolder);
    void release();
    // "temp", "temp2", ...; empty when none is held.
    const QString& name() const { return m_name; }

  private:
    platform::FileLock m_lock;
    QString m_name;
};

} // namespace taly
