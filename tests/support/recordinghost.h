#pragma once

#include "core/host.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QEventLoop;

namespace taly::test {

// A Host that records what the core asks of the window, and answers dialogs from a queue.
class RecordingHost : public Host {
  public:
    enum class Kind { Error, Information, Confirmation, ConfirmationOk, Plain };
    struct Box {
        Kind kind;
        QByteArray text;
        QString utf8() const;
    };

    QList<Box> boxes;
    QList<bool> confirmAnswers; // consumed front first; an empty queue answers No
    QByteArray labels[3];       // indexed by Host::Label
    bool labelSet[3] = {false, false, false};
    ProgressState progress;
    bool statusVisible = false;
    QByteArray statusCaption;
    QList<QByteArray> statusHistory; // every caption shown
    int processEventsCalls = 0;
    int busyDepth = 0;
    int maxBusyDepth = 0;
    bool quit = false;
    std::function<void()> onProcessEvents; // lets a test act while the core waits
    std::function<void()> onStepProgress;  // after every single step

    void errorBox(const QByteArray& text) override { boxes.append({Kind::Error, text}); }
    void informationBox(const QByteArray& text) override { boxes.append({Kind::Information, text}); }
    bool confirmBox(const QByteArray& text) override {
        boxes.append({Kind::Confirmation, text});
        return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
    }
    void confirmationBox(const QByteArray& text) override { boxes.append({Kind::ConfirmationOk, text}); }
    void plainBox(const QByteArray& text) override { boxes.append({Kind::Plain, text}); }

    void setLabel(Label which, const QByteArray& text) override {
        labels[int(which)] = text;
        labelSet[int(which)] = true;
    }
    QByteArray label(Label which) const { return labels[int(which)]; }

    void setProgressPosition(int p) override { progress.setPosition(p); }
    void setProgressMaximum(int m) override { progress.setMaximum(m); }
    void stepProgress() override {
        progress.stepIt();
        if (onStepProgress) onStepProgress();
    }
    void stepProgressBy(int d) override { progress.stepBy(d); }

    void showStatus(const QByteArray& caption) override {
        statusVisible = true;
        statusCaption = caption;
        statusHistory.append(caption);
    }
    void hideStatus() override { statusVisible = false; }

    void processEvents() override {
        ++processEventsCalls;
        if (onProcessEvents) onProcessEvents();
    }
    bool quitRequested() const override { return quit; }
    // One pass of processEvents, then an event loop until the process ends or requestQuit.
    void waitForProcess(QProcess& process) override;
    void requestQuit();
    int waits = 0;
    void setBusy(bool busy) override {
        busyDepth += busy ? 1 : -1;
        if (busyDepth > maxBusyDepth) maxBusyDepth = busyDepth;
    }

    // The texts of the boxes shown, as UTF-8 for readable comparisons.
    QStringList boxTexts() const;

  private:
    QEventLoop* m_loop = nullptr;
};

} // namespace taly::test
