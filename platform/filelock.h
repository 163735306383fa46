#pragma once

#include <QString>

#include <chrono>

namespace taly::platform {

// A lock on a file that stays where it is: the kernel holds it, so it goes with the process
// that holds it, however that process ends, even a kill while the lock file is being made. The
// file is never removed (a removed lock file would let a second holder lock a new file of the
// same name). Taken on an open of its own, the lock also keeps out a second lock of the same
// file within one process. The descriptor is not inherited by programs that the holder starts.
class FileLock {
  public:
    enum class State {
        Held,
        Busy,        // another holder has it
        Unavailable, // the file cannot be opened or made (a missing or read-only folder)
        NotRegular,  // something other than a regular file stands at the path: a link, a FIFO, ...
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting; shared locks of several holders go together.
    State tryLock(const QString& path, bool exclusive);
    // Takes the exclusive lock, waiting up to wait while another holder has it.
    State lock(const QString& path, std::chrono::milliseconds wait);
    bool held() const { return m_fd >= 0; }
    void release();

  private:
    State take(const QString& path, bool exclusive, std::chrono::milliseconds wait);
    int m_fd = -1;
};

} // namespace taly::platform
