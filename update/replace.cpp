#include "update/replace.h"

#include "core/storage.h"
#include "platform/executable.h"
#include "platform/fileversion.h"
#include "platform/regularfile.h"
#include "platform/runlock.h"
#include "platform/updatelock.h"
#include "update/fileversions.h"
#include "update/signature.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace taly {

namespace {

constexpr qint64 kMaxSignatureBytes = 64 * 1024;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Reads up to limit bytes of a regular file; false when it cannot be read.
bool readOnce(const QString& path, QByteArray& bytes, qint64 limit) {
    QFile in(path);
    if (!platform::openRegularFile(in, QIODevice::ReadOnly)) return false;
    bytes = in.read(limit);
    return in.error() == QFileDevice::NoError;
}

bool startDetached(const QString& program, const QString& folder) {
    return QProcess::startDetached(program, {}, folder);
}

} // namespace

QString installedExecutable(const QString& programFolder) {
    return QDir(programFolder).filePath(platform::executableName());
}

QString downloadedExecutable(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("Update/TALYgauge.exe"));
}

QString downloadedSignature(const QString& programFolder) {
    return downloadedExecutable(programFolder) + QStringLiteral(".minisig");
}

void removeLeftoverDownload(const QString& programFolder) {
    platform::UpdateLock pending;
    if (pending.tryTake(programFolder) == platform::UpdateLock::State::Busy) return;
    for (const QString& file : {downloadedExecutable(programFolder), downloadedSignature(programFolder)})
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) QFile::remove(file);
}

QString replacementFolder(const QString& argument) {
    const QChar quote = QLatin1Char('"');
    if (argument.size() >= 2 && argument.startsWith(quote) && argument.endsWith(quote))
        return argument.mid(1, argument.size() - 2);
    return argument;
}

QString replacementRefusal(const QByteArray& program, const QByteArray& signature, const QString& installed,
                           const QByteArray& publicKey) {
    if (program.size() <= kMinimumExecutableSize)
        return QStringLiteral("新版程式不完整(只有 %1 位元組)").arg(program.size());
    const FileVersionNumbers newVersion =
        platform::readVersionRecordOf(program).value_or(FileVersionNumbers{});
    if (compareVersions(newVersion, ReadFileVersion(installed)) <= 0)
        return QStringLiteral("新版程式(版本 %1)不比已安裝的 %2 新")
            .arg(QString::fromLatin1(versionText(newVersion)), shown(installed));
    const SignatureCheck check = VerifySignatureOf(program, signature, "TALYgauge.exe", publicKey);
    if (check != SignatureCheck::Valid)
        return QStringLiteral("新版程式未通過簽章驗證(%1)")
            .arg(QString::fromLatin1(signatureCheckName(check)));
    return {};
}

bool replaceExecutable(const QByteArray& bytes, const QString& target, QString* error) {
    // The installed program keeps the access of the one it replaces, and can be run.
    QFileDevice::Permissions perms =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (QFileInfo::exists(target)) perms = QFile::permissions(target);
    perms = platform::withRunBits(perms);

    // Written beside the old program and renamed over it only once it is whole on the disk.
    QString why;
    if (!replaceWholeFile(target, bytes, &why, perms)) {
        if (error) *error = QStringLiteral("無法更換 %1:%2").arg(shown(target), why);
        return false;
    }
    return true;
}

ReplacementResult runReplacementMode(const QString& folderArgument, const QString& source,
                                     const ReplacementOptions& options) {
    const auto start = options.start ? options.start : startDetached;
    QString folder = replacementFolder(folderArgument);
    // A bare name would replace a program in whatever the current folder is.
    if (folder.isEmpty()) return {1, QStringLiteral("TALYgauge update: 未指定程式資料夾,未更換任何檔案")};
    // Before anything else: the program is started later by this path, from another folder.
    folder = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
    const QString target = installedExecutable(folder);
    const QString download = downloadedExecutable(folder);

    // Ends with the old program started all the same, when it is there.
    auto leaveOld = [&](const QString& why) {
        const bool started = QFileInfo::exists(target) && start(target, folder);
        return ReplacementResult{
            1, QStringLiteral("TALYgauge update: %1;%2 保持原樣%3")
                   .arg(why, shown(target), started ? QStringLiteral(",並已啟動") : QString())};
    };

    // Opened once, before any wait: what is read through it at the end is what was started,
    // whatever is put at its path meanwhile.
    QFile in(source);
    const bool opened = platform::openRegularFile(in, QIODevice::ReadOnly);

    const QDeadlineTimer deadline(options.bound);
    int attempt = 0;
    auto pause = [&] {
        if (options.onWait) options.onWait(++attempt);
        QThread::msleep(static_cast<unsigned long>(options.pause.count()));
    };

    // The download stays ours until the end: the lock the window handed down, else our own.
    platform::UpdateLock pending;
    if (!pending.takeHandedDown(folder)) {
        while (pending.tryTake(folder) != platform::UpdateLock::State::Held) {
            if (deadline.hasExpired())
                return leaveOld(QStringLiteral("另一個更新正在使用 %1").arg(shown(download)));
            pause();
        }
    }

    platform::RunLock lock;
    if (QFileInfo::exists(target)) {
        // The old program is in use as long as a window of its folder runs.
        for (;;) {
            const platform::RunLock::State state = lock.tryExclusive(folder);
            if (state == platform::RunLock::State::Held) break;
            // No window can hold that lock either: waiting would only end in a wrong message.
            if (state == platform::RunLock::State::NotRegular)
                return leaveOld(
                    QStringLiteral("%1 不是一般檔案").arg(shown(platform::RunLock::lockFile(folder))));
            if (deadline.hasExpired())
                return leaveOld(QStringLiteral("%1 的視窗仍在執行").arg(shown(folder)));
            pause();
        }
    }

    // Read once and checked right before the rename: what is checked is what is installed.
    QByteArray program, signature;
    if (opened) program = in.readAll();
    if (!opened || in.error() != QFileDevice::NoError)
        return leaveOld(QStringLiteral("無法讀取 %1").arg(shown(source)));
    in.close();
    if (!readOnce(downloadedSignature(folder), signature, kMaxSignatureBytes)) signature.clear();
    const QString refusal = replacementRefusal(program, signature, target, options.publicKey);
    if (!refusal.isEmpty()) return leaveOld(refusal);

    QString error;
    if (!replaceExecutable(program, target, &error)) return leaveOld(error);
    // The program started next takes its own locks and removes the download.
    lock.release();
    pending.release();
    if (!start(target, folder))
        return {1, QStringLiteral("TALYgauge update: %1 已安裝,但無法啟動").arg(shown(target))};
    return {};
}

} // namespace taly
