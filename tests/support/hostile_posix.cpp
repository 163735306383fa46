/*
 * Makes FIFOs and frees readers stuck on them from a background thread. The thread and its owner
 * share two atomic flags: one stops the loop, the other records that a reader was met.
 */
#include "tests/support/hostile.h"

#include <QFile>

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
        // Twenty sleeps of 50 ms make the second; sliced, they let the destructor's join return
        // early.
        for (int i = 0; i < 20 && !m_stop; ++i)
            std::this_thread::sleep_for(50ms);
        // O_NONBLOCK makes the open fail at once when nobody reads; a blocking one could hang the
        // join.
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

} // namespace taly::test
