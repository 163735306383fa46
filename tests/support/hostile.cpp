#include "tests/support/hostile.h"

#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taly::test {

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

FifoUnblocker::FifoUnblocker(const QString& path) {
    m_thread = std::thread([this, native = QFile::encodeName(path)] {
        using namespace std::chrono_literals;
        for (int i = 0; i < 20 && !m_stop; ++i)
            std::this_thread::sleep_for(50ms);
        while (!m_stop) {
            // Succeeds only while a reader has the FIFO open.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_needed = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
}

FifoUnblocker::~FifoUnblocker() {
    m_stop = true;
    m_thread.join();
}

ZipEntry zeros(const QByteArray& name, qint64 bytes) {
    ZipEntry e;
    e.name = name;
    e.data = QByteArray(bytes, '\0');
    return e;
}

QList<ZipEntry> junk(int count, qint64 bytes) {
    QList<ZipEntry> r;
    for (int i = 0; i < count; ++i)
        r << zeros("junk/" + QByteArray::number(i) + ".bin", bytes);
    return r;
}

bool patchDeclaredSize(const QString& zipPath, const QByteArray& name, quint32 size) {
    QByteArray bytes = readAll(zipPath);
    // Central header: signature, uncompressed size at 24, name length at 28, name at 46.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        if (at + 46 > bytes.size()) break;
        const quint16 len = qFromLittleEndian<quint16>(bytes.constData() + at + 28);
        if (bytes.mid(at + 46, len) != name) continue;
        qToLittleEndian<quint32>(size, bytes.data() + at + 24);
        return writeAll(zipPath, bytes);
    }
    return false;
}

} // namespace taly::test
