/*
 * Drives the minisign command line tool to make keys and signatures for tests. Either generate or
 * useTestKey must succeed first: they set the key paths and the folder that sign and signature
 * rely on. Every command goes through run, which turns a failure into a warning and false.
 */
#include "tests/support/minisigner.h"

#include "tests/support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace taly::test {

bool Minisigner::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty();
}

bool Minisigner::run(const QStringList& args) const {
    QProcess p;
    // With an empty standard input, a tool that asks for something reads the end of the input
    // instead of waiting for a person.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStandardPaths::findExecutable(QStringLiteral("minisign")), args);
    // A tool that is not installed, runs past 30 seconds, crashes or exits with another code than
    // 0 counts as failed.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("minisign %s failed: %s", qPrintable(args.join(QLatin1Char(' '))),
                 p.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool Minisigner::generate(const QString& folder) {
    m_folder = folder;
    m_publicFile = folder + QStringLiteral("/test.pub");
    m_secretFile = folder + QStringLiteral("/test.key");
    if (!QDir().mkpath(folder) ||
        !run({QStringLiteral("-G"), QStringLiteral("-f"), QStringLiteral("-W"), QStringLiteral("-p"),
              m_publicFile, QStringLiteral("-s"), m_secretFile}))
        return false;
    const QList<QByteArray> lines = readAll(m_publicFile).split('\n');
    // The first line of the file is a comment and the second is the key. An empty file splits into
    // a single empty line, so the key stays empty and the result is false.
    m_publicKey = lines.size() >= 2 ? lines[1].trimmed() : QByteArray();
    return !m_publicKey.isEmpty();
}

// The key pair is only read from its fixed place; folder receives the files that signature writes.
bool Minisigner::useTestKey(const QString& folder) {
    m_folder = folder;
    m_publicFile = QStringLiteral(TALY_TEST_KEY_FOLDER "/test.pub");
    m_secretFile = QStringLiteral(TALY_TEST_KEY_FOLDER "/test.key");
    const QList<QByteArray> lines = readAll(m_publicFile).split('\n');
    m_publicKey = lines.size() >= 2 ? lines[1].trimmed() : QByteArray();
    return QDir().mkpath(folder) && !m_publicKey.isEmpty();
}

bool Minisigner::sign(const QString& file, const QByteArray& trustedComment, bool legacy,
                      const QString& sigFile) const {
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     m_secretFile,
                     QStringLiteral("-t"),
                     QString::fromUtf8(trustedComment),
                     QStringLiteral("-x"),
                     sigFile.isEmpty() ? file + QStringLiteral(".minisig") : sigFile};
    if (legacy) args << QStringLiteral("-l");
    args << QStringLiteral("-m") << file;
    return run(args);
}

QByteArray Minisigner::signature(const QByteArray& data, const QByteArray& name, bool legacy) const {
    const QString file = m_folder + QStringLiteral("/") + QString::fromUtf8(name);
    // The data must be on disk before the tool can sign it, and the default signature name chosen
    // in sign is the one read back below.
    if (!writeAll(file, data) || !sign(file, "file:" + name, legacy)) return {};
    return readAll(file + QStringLiteral(".minisig"));
}

} // namespace taly::test
