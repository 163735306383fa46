#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace taly::test {

// A small tmpfs of its own, to meet a really full file system. Mounting needs the right to
// mount (root in most containers); when it is refused, mounted() is false and reason() says why.
class SmallTmpfs {
  public:
    // In a temporary folder of its own.
    explicit SmallTmpfs(qint64 bytes);
    // On folder (made when missing), e.g. inside a tree or a program folder under test.
    SmallTmpfs(qint64 bytes, const QString& folder);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Fills the file system with one-page files until it is full, then frees pages of them
    // again, so that exactly that many pages are left. False when it cannot.
    bool fillLeaving(int pages);

  private:
    void mount(qint64 bytes);

    std::optional<QTemporaryDir> m_dir; // only when no folder was given
    QString m_path;
    bool m_mounted = false;
    QString m_reason;
    int m_fillers = 0;
};

} // namespace taly::test
