/*
 * Carries the core's output to the window's widgets and locks the command controls while a command
 * runs. Big5 text from the core becomes a QString just before it is shown, and progress calls
 * change m_progress first, then redraw the bar from it. Nested setBusy calls share one depth
 * count: the first locks and the last unlocks, with control states kept in m_wanted between them.
 * waitForProcess runs an event loop of its own, which requestQuit can end early.
 */
#include "gui/widgethost.h"

#include "core/text.h"
#include "gui/messageboxes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QWidget>

namespace taly::gui {

WidgetHost::WidgetHost(Widgets widgets) : m_w(std::move(widgets)) {
    if (m_w.bar) {
        m_progress.minimum = m_w.bar->minimum();
        m_progress.maximum = m_w.bar->maximum();
        // A QProgressBar with no value set yet reports one below its minimum, -1 for a range from
        // 0, so the position starts at the minimum.
        m_progress.position = m_w.bar->value() < m_progress.minimum ? m_progress.minimum : m_w.bar->value();
    }
    if (m_w.table) m_tableTriggers = m_w.table->editTriggers();
}

// The captions of the message dialogs as a Traditional Chinese system gives them; plain boxes
// carry the application's title.
void WidgetHost::errorBox(const QByteArray& text) {
    MessageBoxes::show(m_w.window, BoxKind::Critical, QString::fromUtf8(kErrorTitle), text::fromBig5(text));
}
void WidgetHost::informationBox(const QByteArray& text) {
    MessageBoxes::show(m_w.window, BoxKind::Information, QString::fromUtf8(kInformationTitle),
                       text::fromBig5(text));
}
bool WidgetHost::confirmBox(const QByteArray& text) {
    return MessageBoxes::show(m_w.window, BoxKind::Question, QString::fromUtf8(kConfirmTitle),
                              text::fromBig5(text));
}
void WidgetHost::confirmationBox(const QByteArray& text) {
    MessageBoxes::show(m_w.window, BoxKind::Confirmation, QString::fromUtf8(kConfirmTitle),
                       text::fromBig5(text));
}
void WidgetHost::plainBox(const QByteArray& text) {
    MessageBoxes::show(m_w.window, BoxKind::Plain, applicationTitle(), text::fromBig5(text));
}

void WidgetHost::setLabel(Label which, const QByteArray& text) {
    if (QLabel* l = m_w.labels[int(which)]) l->setText(text::fromBig5(text));
}

void WidgetHost::showProgress() {
    if (!m_w.bar) return;
    // A range of one value would make the bar run as a busy indicator; it shows empty instead.
    const int max = m_progress.maximum > m_progress.minimum ? m_progress.maximum : m_progress.minimum + 1;
    // The range goes first because QProgressBar ignores a value outside its range. With minimum
    // and maximum both 0, the bar gets 0 to 1 and stays empty at position 0.
    m_w.bar->setRange(m_progress.minimum, max);
    m_w.bar->setValue(m_progress.position);
}
void WidgetHost::setProgressPosition(int position) {
    m_progress.setPosition(position);
    showProgress();
}
void WidgetHost::setProgressMaximum(int maximum) {
    m_progress.setMaximum(maximum);
    showProgress();
}
void WidgetHost::stepProgress() {
    m_progress.stepIt();
    showProgress();
}
void WidgetHost::stepProgressBy(int delta) {
    m_progress.stepBy(delta);
    showProgress();
}

void WidgetHost::showStatus(const QByteArray& caption) {
    if (!m_w.status) return;
    m_w.status->setText(text::fromBig5(caption));
    m_w.status->raise();
    m_w.status->show();
}
void WidgetHost::hideStatus() {
    if (m_w.status) m_w.status->hide();
}

void WidgetHost::processEvents() {
    QCoreApplication::processEvents();
}

// The event loop sleeps until a window message arrives or the process's end is noticed.
void WidgetHost::waitForProcess(QProcess& process) {
    // A process that has already ended sends no further finished signal, so the loop would not
    // end. After a quit request this returns at once, even if the process still runs.
    if (m_quit || process.state() == QProcess::NotRunning) return;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A handler run by this loop may wait as well, so the outer loop is put back afterwards and
    // m_wait does not point to a finished one.
    QEventLoop* const outer = m_wait;
    m_wait = &loop;
    loop.exec();
    m_wait = outer;
}

void WidgetHost::requestQuit() {
    m_quit = true;
    if (m_wait) m_wait->quit();
}

bool WidgetHost::inCommand(const QWidget* w) const {
    // The focus may sit in a child of a command, such as the edit field of a combo box.
    for (const QWidget* c : m_w.commands)
        if (c == w || c->isAncestorOf(w)) return true;
    return false;
}

void WidgetHost::setBusy(bool busy) {
    if (busy) {
        if (m_depth++ > 0) return;
        // A disabled control hands the focus on to the next one in the tab order, often the drive
        // list, where a key meant for the command would tick or untick a drive.
        m_focus = m_w.window ? m_w.window->focusWidget() : nullptr;
        if (m_focus && inCommand(m_focus)) m_w.window->setFocus(Qt::OtherFocusReason);
        for (QWidget* c : m_w.commands) {
            // Noted before disabling, so a control that was already disabled stays so after the
            // unlock.
            m_wanted.insert(c, !c->testAttribute(Qt::WA_Disabled));
            c->setEnabled(false);
        }
        if (m_w.table) {
            m_tableTriggers = m_w.table->editTriggers();
            m_w.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
        return;
    }
    // After two setBusy(true) calls the first false only lowers the depth to 1; the second
    // unlocks. A false without a matching true does nothing.
    if (m_depth == 0 || --m_depth > 0) return;
    for (QWidget* c : m_w.commands)
        c->setEnabled(m_wanted.value(c, true));
    m_wanted.clear();
    if (m_w.table) m_w.table->setEditTriggers(m_tableTriggers);
    // Comes after the controls are enabled again, as a disabled widget can't take the focus.
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible()) m_focus->setFocus(Qt::OtherFocusReason);
    m_focus = nullptr;
}

void WidgetHost::setCommandEnabled(QWidget* control, bool enabled) {
    // While busy only the wanted state is stored; the last one given takes effect at the unlock.
    if (busy() && m_w.commands.contains(control))
        m_wanted.insert(control, enabled);
    else
        control->setEnabled(enabled);
}

} // namespace taly::gui
