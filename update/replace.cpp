#include "update/replace.h"

#include "core/storage.h"
#include "platform/regularfile.h"
#include "platform/runlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace taly {

QString installedExecutable(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("TALYgauge"));
}

QString downloadedExecutable(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("Update/TALYgauge.exe"));
}

QString replacementFolder(const QString& argument) {
    const QChar quote = QLatin1Char('"');
    if (argument.size() >= 2 && argument.startsWith(quote) && argument.endsWith(quote))
        return argument.mid(1, argument.size() - 2);
    return argument;
}

bool replaceExecutable(const QString& source, const QString& target, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QFile in(source);
    if (!platform::openRegularFile(in, QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(source)));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || bytes.size() != in.size())
        return fail(
            QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));

    // The installed program keeps the access of the one it replaces, and can be run.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                                     QFileDevice::ExeOther;
    if (QFileInfo::exists(target)) perms = QFile::permissions(target);
    perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;

    // Written beside the old program and renamed over it only once it is whole on the disk.
    QString why;
    if (!replaceWholeFile(target, bytes, &why, perms))
        return fail(QStringLiteral("cannot replace %1: %2").arg(QDir::toNativeSeparators(target), why));
    return true;
}

namespace {

bool startDetached(const QString& program, const QString& folder) {
    return QProcess::startDetached(program, {}, folder);
}

} // namespace

ReplacementResult runReplacementMode(const QString& folderArgument, const QString& source,
                                     const ReplacementOptions& options) {
    const auto start = options.start ? options.start : startDetached;
    const QString folder = replacementFolder(folderArgument);
    // A bare name would replace a program in whatever the current folder is.
    if (folder.isEmpty())
        return {1, QStringLiteral("TALYgauge update: no program folder given; nothing replaced")};
    const QString target = installedExecutable(folder);
    const QString shown = QDir::toNativeSeparators(target);

    platform::RunLock lock;
    if (QFileInfo::exists(target)) {
        // The old program is in use as long as a window of its folder runs.
        const QDeadlineTimer deadline(options.bound);
        for (int attempt = 1;; ++attempt) {
            const platform::RunLock::State state = lock.tryExclusive(folder);
            if (state == platform::RunLock::State::Held) break;
            // No window can hold that lock either: waiting would only end in a wrong message.
            if (state == platform::RunLock::State::NotRegular) {
                const bool started = start(target, folder);
                return {1,
                        QStringLiteral("TALYgauge update: %1 is not a regular file; %2 is left as it was%3")
                            .arg(QDir::toNativeSeparators(platform::RunLock::lockFile(folder)), shown,
                                 started ? QStringLiteral(" and started") : QString())};
            }
            if (deadline.hasExpired()) {
                const bool started = start(target, folder);
                return {1, QStringLiteral(
                               "TALYgauge update: a window of %1 is still running; %2 is left as it was%3")
                               .arg(QDir::toNativeSeparators(folder), shown,
                                    started ? QStringLiteral(" and started")
                                            : QStringLiteral(" and cannot be started"))};
            }
            if (options.onWait) options.onWait(attempt);
            QThread::msleep(static_cast<unsigned long>(options.pause.count()));
        }
    }

    QString error;
    const bool replaced = replaceExecutable(source, target, &error);
    lock.release(); // the program started next takes its own lock
    if (!replaced) {
        const bool started = QFileInfo::exists(target) && start(target, folder);
        return {1, QStringLiteral("TALYgauge update: %1; %2 is left as it was%3")
                       .arg(error, shown, started ? QStringLiteral(" and started") : QString())};
    }
    if (!start(target, folder))
        return {1, QStringLiteral("TALYgauge update: %1 is installed but cannot be started").arg(shown)};
    return {};
}

} // namespace taly
