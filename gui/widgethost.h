#pragma once

#include "core/host.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QPointer>

class QEventLoop;
class QLabel;
class QProgressBar;
class QWidget;

namespace taly::gui {

// The core's Host on the real widgets of the main window.
class WidgetHost : public Host {
  public:
    struct Widgets {
        QWidget* window = nullptr; // parent of the message boxes
        QLabel* labels[3] = {};    // indexed by Host::Label
        QProgressBar* bar = nullptr;
        QLabel* status = nullptr;           // Cshow
        QList<QWidget*> commands;           // every control that starts a command
        QAbstractItemView* table = nullptr; // Clist, whose in-place editing is a command too
    };

    explicit WidgetHost(Widgets widgets);

    void errorBox(const QByteArray& text) override;
    void informationBox(const QByteArray& text) override;
    bool confirmBox(const QByteArray& text) override;
    void confirmationBox(const QByteArray& text) override;
    void plainBox(const QByteArray& text) override;

    void setLabel(Label which, const QByteArray& text) override;

    void setProgressPosition(int position) override;
    void setProgressMaximum(int maximum) override;
    void stepProgress() override;
    void stepProgressBy(int delta) override;
    const ProgressState& progress() const { return m_progress; }

    void showStatus(const QByteArray& caption) override;
    void hideStatus() override;

    void processEvents() override;
    bool quitRequested() const override { return m_quit; }
    void waitForProcess(QProcess& process) override;
    // Also ends a wait for a process.
    void requestQuit();

    // Disables every command control and the table's editing; the calls nest, and the last
    // one ending gives every control back the state it is meant to have. The focus leaves a
    // command control for the window itself meanwhile, so that no key reaches another control,
    // and goes back to the control that had it when the busy time ends, if it can take it.
    void setBusy(bool busy) override;
    bool busy() const { return m_depth > 0; }

    // Enables or disables one command control. Commands use this rather than setEnabled:
    // while busy the control stays disabled and takes this state when the busy time ends, so a
    // command that enables a button during its run neither opens it early nor loses the change.
    void setCommandEnabled(QWidget* control, bool enabled);

  private:
    void showProgress();
    bool inCommand(const QWidget* w) const;

    Widgets m_w;
    ProgressState m_progress;
    bool m_quit = false;
    QEventLoop* m_wait = nullptr;
    int m_depth = 0;
    QHash<QWidget*, bool> m_wanted;
    QPointer<QWidget> m_focus; // what had the focus when the busy time began
    QAbstractItemView::EditTriggers m_tableTriggers;
};

} // namespace taly::gui
