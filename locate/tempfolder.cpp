#include "locate/tempfolder.h"

#include "core/errors.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"
#include "platform/hidden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {
constexpr int kMaxRuns = 64;

QString tempName(int n) {
    return QString::fromLatin1(kTempName) + (n == 1 ? QString() : QString::number(n));
}
QString tempLockFile(const QString& programFolder, const QString& name) {
    return programFolder + u'.' + name + QStringLiteral(".lock");
}
// The first lock file of the temp folders that is something other than a regular file.
QString oddTempLockFile(const QString& programFolder) {
    for (int n = 1; n <= kMaxRuns; ++n) {
        const QFileInfo info(tempLockFile(programFolder, tempName(n)));
        if (info.isSymLink() || (info.exists() && !info.isFile())) return info.filePath();
    }
    return {};
}
} // namespace

void ResetTempFolder(const Session& session) {
    if (session.tempName.isEmpty()) {
        // The one cause that the run can name: something odd where a lock file belongs.
        if (const QString odd = oddTempLockFile(session.programFolder); !odd.isEmpty())
            throw Error(text::big5("無法使用暫存資料夾:") + text::pathForMessage(odd) +
                        text::big5(" 不是一般檔案"));
        throw Error(text::big5("無法使用暫存資料夾,程式資料夾無法寫入,或同時執行的程式視窗過多:") +
                    text::pathForMessage(session.programFolder));
    }
    const QString temp = session.programFolder + session.tempName;
    ClearFolder(temp);
    QDir().mkpath(temp);
    platform::setHiddenAttribute(temp);
}

TempSlot::TempSlot() = default;
TempSlot::~TempSlot() = default;

bool TempSlot::acquire(const QString& programFolder) {
    release();
    for (int n = 1; n <= kMaxRuns; ++n) {
        const QString name = tempName(n);
        switch (m_lock.tryLock(tempLockFile(programFolder, name), true)) {
        case platform::FileLock::State::Held:
            m_name = name;
            return true;
        case platform::FileLock::State::Busy:
            continue;                                // another run's
        case platform::FileLock::State::Unavailable: // nothing can be written here
        case platform::FileLock::State::NotRegular:
            return false;
        }
    }
    return false;
}

void TempSlot::release() {
    m_lock.release();
    m_name.clear();
}

} // namespace taly
