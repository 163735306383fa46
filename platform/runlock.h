#pragma once

#include <QString>

namespace taly::platform {

// The lock that tells whether a window run of a program folder is alive. Every window run
// holds it shared, so two windows of one folder run side by side; the replacement mode takes
// it exclusively, which it gets only once no window of that folder is left. The lock lives in
// a file of the program folder and goes with the process that holds it, however that ends.
// The descriptor is not inherited by programs that the holder starts.
class RunLock {
  public:
    enum class State { Held, Busy, Unavailable }; // Unavailable: the lock file cannot be opened

    RunLock() = default;
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The lock file of a program folder.
    static QString lockFile(const QString& programFolder);

    // Takes the shared lock of a window run without waiting: when the replacement mode holds
    // it at this moment the run goes on without it.
    State holdShared(const QString& programFolder);
    // Takes the exclusive lock without waiting.
    State tryExclusive(const QString& programFolder);
    bool held() const { return m_fd >= 0; }
    void release();

  private:
    State take(const QString& programFolder, bool exclusive);
    int m_fd = -1;
};

} // namespace taly::platform
