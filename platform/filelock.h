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
    // Takes over a descriptor that a starting process handed down (see descriptor()): it must
    // be an open of the regular file at path, and the lock is then held through it, already or
    // once it is free. Anything else is left alone and not held.
    bool adopt(int fd, const QString& path);
    // The descriptor the lock is held through, for handing it down to a started program; -1
    // when nothing is held.
    int descriptor() const { return m_fd; }
    bool held() const { return m_fd >= 0; }
    void release();

  private:
    State take(const QString& path, bool exclusive, std::chrono::milliseconds wait);
    int m_fd = -1;
};

} // namespace taly::platform
