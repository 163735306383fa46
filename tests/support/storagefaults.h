#pragma once

#include "core/storage.h"

#include <QIODevice>

namespace taly::test {

// A device in front of a file that takes the first budget bytes and then fails as a full disk
// does: a write that reaches the budget is cut short there, the next one fails.
class FailingDevice : public QIODevice {
  public:
    FailingDevice(QIODevice& inner, qint64 budget);

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

  private:
    QIODevice& m_inner;
    qint64 m_budget;
};

// Makes one step of the settings file's storage fail while it lives: writes after budget bytes
// (through a FailingDevice), or the flush, the sync, the rename or the read.
class ScopedStorageFault : public StorageSeam {
  public:
    // That step fails.
    explicit ScopedStorageFault(Step step) : m_step(step), m_failStep(true) { setStorageSeam(this); }
    // The new file's bytes go through a FailingDevice with this budget.
    explicit ScopedStorageFault(qint64 writeBudget) : m_budget(writeBudget) { setStorageSeam(this); }
    ~ScopedStorageFault() override { setStorageSeam(nullptr); }
    ScopedStorageFault(const ScopedStorageFault&) = delete;
    ScopedStorageFault& operator=(const ScopedStorageFault&) = delete;

    std::unique_ptr<QIODevice> writeDevice(QFile& file) override;
    bool fails(Step step, const QString&) override { return m_failStep && step == m_step; }

  private:
    Step m_step = Step::Read;
    bool m_failStep = false;
    qint64 m_budget = -1; // no failing device
};

} // namespace taly::test
