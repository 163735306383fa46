#pragma once

#include <QString>
#include <QTemporaryDir>

namespace taly::test {

// A small tmpfs of its own, to meet a really full file system. Mounting needs the right to
// mount (root in most containers); when it is refused, mounted() is false and reason() says why.
class SmallTmpfs {
  public:
    explicit SmallTmpfs(qint64 bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Fills the file system with one-page files until it is full, then frees pages of them
    // again, so that exactly that many pages are left. False when it cannot.
    bool fillLeaving(int pages);

  private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
    int m_fillers = 0;
};

} // namespace taly::test
