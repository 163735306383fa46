#pragma once

#include "platform/filelock.h"

#include <QString>

namespace taly::platform {

// The lock that tells whether a window run of a program folder is alive. Every window run
// holds it shared, so two windows of one folder run side by side; the replacement mode takes
// it exclusively, which it gets only once no window of that folder is left. The lock lives in
// a file of the program folder and goes with the process that holds it, however that ends.
// The descriptor is not inherited by programs that the holder starts.
class RunLock {
  public:
    // Unavailable: the lock file cannot be opened; NotRegular: something other than a regular
    // file (a link, a FIFO, a folder) stands at its path.
    enum class State { Held, Busy, Unavailable, NotRegular };

    // The lock file of a program folder.
    static QString lockFile(const QString& programFolder);

    // Takes the shared lock of a window run without waiting: when the replacement mode holds
    // it at this moment the run goes on without it.
    State holdShared(const QString& programFolder);
    // Takes the exclusive lock without waiting.
    State tryExclusive(const QString& programFolder);
    bool held() const { return m_lock.held(); }
    void release() { m_lock.release(); }

  private:
    State take(const QString& programFolder, bool exclusive);
    FileLock m_lock;
};

} // namespace taly::platform
