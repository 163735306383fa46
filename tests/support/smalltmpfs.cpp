/*
 * Prepares the folder for a small tmpfs and fills the mounted file system. Both constructors end
 * in mount, or leave a reason when there is no folder. m_fillers carries over between calls of
 * fillLeaving, so a later call goes on with the next free number.
 */
#include "tests/support/smalltmpfs.h"

#include <QDir>
#include <QFile>

namespace taly::test {

namespace {
constexpr qint64 kPage = 4096;
QString fillerName(int i) {
    return QStringLiteral(".filler/%1").arg(i);
}
} // namespace

SmallTmpfs::SmallTmpfs(qint64 bytes) : m_dir(std::in_place) {
    if (!m_dir->isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    m_path = m_dir->path();
    mount(bytes);
}

SmallTmpfs::SmallTmpfs(qint64 bytes, const QString& folder) : m_path(folder) {
    if (!QDir().mkpath(folder)) {
        m_reason = QStringLiteral("cannot make %1").arg(folder);
        return;
    }
    mount(bytes);
}

bool SmallTmpfs::fillLeaving(int pages) {
    if (!m_mounted || !QDir(path()).mkpath(QStringLiteral(".filler"))) return false;
    const QByteArray page(kPage, 'f');
    for (;;) {
        QFile f(filePath(fillerName(m_fillers)));
        if (!f.open(QIODevice::WriteOnly)) break;
        // QFile buffers the page, so only the flush shows whether the file system had room for it.
        const bool whole = f.write(page) == kPage && f.flush();
        f.close();
        if (!whole) {
            f.remove();
            break;
        }
        ++m_fillers;
    }
    if (m_fillers < pages) return false;
    // The last files go first: with 10 fillers and 3 pages, numbers 9, 8 and 7 are removed and 7
    // fillers remain.
    for (int i = 0; i < pages; ++i)
        QFile::remove(filePath(fillerName(--m_fillers)));
    return true;
}

} // namespace taly::test
