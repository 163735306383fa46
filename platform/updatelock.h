#pragma once

#include "platform/filelock.h"

#include <QString>

namespace taly::platform {

// Keeps a pending update's download to the one run that owns it. The window that downloads a
// new program holds it from before the first byte until it has started the new copy; the copy
// inherits the very same lock and holds it until it has installed itself. Another window of
// the folder that cannot take it neither deletes nor writes the download meanwhile. The lock
// lives in a file of the program folder and goes with the last process that holds it, however
// that ends.
class UpdateLock {
  public:
    using State = FileLock::State;

    UpdateLock() = default;
    ~UpdateLock() { release(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    static QString lockFile(const QString& programFolder);

    // Takes the lock without waiting.
    State tryTake(const QString& programFolder);
    // Takes over the lock that the run which started this process handed down (see
    // handDown); false when none of this folder was handed down, and nothing is held then.
    bool takeHandedDown(const QString& programFolder);
    // Lets the next program this process starts inherit the held lock, until keepFromChildren.
    // False when nothing is held or it cannot be handed down.
    bool handDown();
    void keepFromChildren();

    bool held() const { return m_lock.held(); }
    void release();

  private:
    FileLock m_lock;
};

} // namespace taly::platform
