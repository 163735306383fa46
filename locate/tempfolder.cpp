#include "locate/tempfolder.h"

#include "core/errors.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"
#include "platform/hidden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace taly {

bool ClearFolder(const QString& path) {
    const QFileInfo info(path);
    // QDir would list the link's target and empty it; the link alone goes.
    if (info.isSymLink()) return QFile::remove(path);
    if (!info.exists()) return false;
    if (!info.isDir()) return QFile::remove(path);
    // removeRecursively unlinks the links it meets inside without descending into them.
    return QDir(path).removeRecursively();
}

void ResetTempFolder(const Session& session) {
    if (session.tempName.isEmpty())
        throw Error(text::big5("無法使用暫存資料夾,程式資料夾無法寫入,或同時執行的程式視窗過多:") +
                    text::pathForMessage(session.programFolder));
    const QString temp = session.programFolder + session.tempName;
    ClearFolder(temp);
    QDir().mkpath(temp);
    platform::setHiddenAttribute(temp);
}

namespace {
constexpr int kMaxRuns = 64;
}

TempSlot::TempSlot() = default;
TempSlot::~TempSlot() = default;

bool TempSlot::acquire(const QString& programFolder) {
    release();
    for (int n = 1; n <= kMaxRuns; ++n) {
        const QString name = QString::fromLatin1(kTempName) + (n == 1 ? QString() : QString::number(n));
        auto lock = std::make_unique<QLockFile>(programFolder + u'.' + name + QStringLiteral(".lock"));
        // Held for the whole run, however long: only the end of its process makes it stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            m_name = name;
            return true;
        }
        if (lock->error() != QLockFile::LockFailedError) return false; // nothing can be written here
    }
    return false;
}

void TempSlot::release() {
    m_lock.reset();
    m_name.clear();
}

} // namespace taly
