#include "core/storage.h"

#include "platform/durablefile.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace taly {
namespace {
StorageSeam* g_seam = nullptr;

bool fails(StorageSeam::Step step, const QString& path) {
    return g_seam && g_seam->fails(step, path);
}

// Every byte, or false: a device may take fewer bytes than offered.
bool writeAll(QIODevice& out, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}
} // namespace

std::unique_ptr<QIODevice> StorageSeam::writeDevice(QFile&) {
    return nullptr;
}
bool StorageSeam::fails(Step, const QString&) {
    return false;
}
void setStorageSeam(StorageSeam* seam) {
    g_seam = seam;
}

FileRead readWholeFile(const QString& path, QByteArray& bytes) {
    bytes.clear();
    QFile f(path);
    if (!platform::openRegularFile(f, QIODevice::ReadOnly))
        return QFileInfo::exists(path) ? FileRead::Failed : FileRead::Missing; // a dangling link is missing
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || fails(StorageSeam::Step::Read, path)) {
        bytes.clear();
        return FileRead::Failed;
    }
    return FileRead::Read;
}

namespace {
// The new file of a replace: hidden, beside its target, named after it.
QString replacementPattern(const QFileInfo& target) {
    return QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX");
}
} // namespace

void removeLeftoverReplacements(const QString& path) {
    const QFileInfo given(path);
    const QFileInfo target(given.isSymLink() ? given.symLinkTarget() : given.absoluteFilePath());
    const QString pattern =
        replacementPattern(target).replace(QStringLiteral("XXXXXX"), QStringLiteral("??????"));
    QDir dir = target.absoluteDir();
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

bool replaceWholeFile(const QString& path, const QByteArray& bytes, QString* why,
                      std::optional<QFileDevice::Permissions> permissions) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo given(path);
    const QString target = given.isSymLink() ? given.symLinkTarget() : given.absoluteFilePath();
    const QFileInfo info(target);
    QTemporaryFile tmp(info.absolutePath() + QLatin1Char('/') + replacementPattern(info));
    if (!tmp.open()) return fail(tmp.errorString());
    // The new file keeps the old one's permissions; a first file gets the usual ones.
    const QFileDevice::Permissions usual =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Asked-for permissions must hold (a program must be runnable); kept ones are best effort, as
    // some file systems have none.
    const bool set = tmp.setPermissions(permissions.value_or(info.exists() ? info.permissions() : usual));
    if (permissions && !set) return fail(tmp.errorString());
    std::unique_ptr<QIODevice> wrapped = g_seam ? g_seam->writeDevice(tmp) : nullptr;
    QIODevice& out = wrapped ? *wrapped : static_cast<QIODevice&>(tmp);
    // QFile keeps written bytes in its buffer: a full disk may show only when the buffer is
    // flushed, and a delayed allocation only when the file is synced.
    if (!writeAll(out, bytes)) return fail(out.errorString());
    // QFile's own text for a failed flush is "Unknown error"; the system's says why.
    if (!tmp.flush() || fails(StorageSeam::Step::Flush, target)) return fail(qt_error_string());
    if (!platform::syncToDisk(tmp) || fails(StorageSeam::Step::Sync, target)) return fail(qt_error_string());
    tmp.close();
    if (tmp.error() != QFileDevice::NoError) return fail(tmp.errorString());
    if (fails(StorageSeam::Step::Rename, target) || !platform::renameOver(tmp.fileName(), target))
        return fail(qt_error_string());
    tmp.setAutoRemove(false);
    return true;
}

} // namespace taly
