#pragma once

#include <QString>

namespace taly::test {

// A folder made read-only in place by a read-only bind mount of itself: unlike the mode bits,
// root cannot write through it either. Mounting needs the right to mount; when it is refused,
// mounted() is false and reason() says why.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const QString& folder);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

  private:
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace taly::test
