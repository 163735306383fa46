#pragma once

#include <QString>

namespace taly::test {

// While it lives, this thread checks file permissions as an ordinary user would, also when the
// tests run as root (which otherwise reads and writes every file whatever its mode): the
// capabilities that override them are dropped from the effective set and raised again at the
// end. ok() is false when that cannot be done.
class PermissionsChecked {
  public:
    PermissionsChecked();
    ~PermissionsChecked();
    PermissionsChecked(const PermissionsChecked&) = delete;
    PermissionsChecked& operator=(const PermissionsChecked&) = delete;
    bool ok() const { return m_ok; }

  private:
    bool m_ok = false;
    bool m_dropped = false;
    unsigned m_effective[2] = {0, 0};
};

// A file that no one may read (mode 0); false when it cannot be made.
bool makeUnreadable(const QString& path);

} // namespace taly::test
