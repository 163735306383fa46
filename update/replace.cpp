#include "update/replace.h"

#include "platform/regularfile.h"
#include "platform/runlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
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

    // QSaveFile writes a new file beside target, syncs it and renames it over target on commit;
    // it never writes into target itself.
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write beside %1: %2")
                        .arg(QDir::toNativeSeparators(target), out.errorString()));
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return fail(
                QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        if (n == 0) break;
        if (out.write(block.constData(), n) != n)
            return fail(QStringLiteral("cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(target), out.errorString()));
    }
    if (in.size() != out.size())
        return fail(QStringLiteral("%1 changed while it was copied").arg(QDir::toNativeSeparators(source)));

    // The installed program keeps the access of the one it replaces, and can be run.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                                     QFileDevice::ExeOther;
    if (QFileInfo::exists(target)) perms = QFile::permissions(target);
    perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (!out.setPermissions(perms))
        return fail(QStringLiteral("cannot make %1 executable").arg(QDir::toNativeSeparators(target)));
    // Qt's commit does not report a failed flush of what is still buffered: flush first.
    if (!out.flush())
        return fail(
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    if (!out.commit())
        return fail(
            QStringLiteral("cannot replace %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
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
        for (int attempt = 1; lock.tryExclusive(folder) != platform::RunLock::State::Held; ++attempt) {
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
