/*
 * Imitates a disk that fills up while a file is being written.
 */
#include "tests/support/storagefaults.h"

#include <QFile>

namespace taly::test {

FailingDevice::FailingDevice(QIODevice& inner, qint64 budget) : m_inner(inner), m_budget(budget) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FailingDevice::writeData(const char* data, qint64 size) {
    if (m_budget <= 0) {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    // With a budget of 10, two writes of 8 bytes take 8 and then 2; a third fails.
    const qint64 n = m_inner.write(data, qMin(size, m_budget));
    if (n > 0) m_budget -= n;
    return n;
}

std::unique_ptr<QIODevice> ScopedStorageFault::writeDevice(QFile& file) {
    // A budget of 0 still makes a device, whose first write fails.
    if (m_budget < 0) return nullptr;
    return std::make_unique<FailingDevice>(file, m_budget);
}

} // namespace taly::test
