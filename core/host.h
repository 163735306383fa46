#pragma once

#include <QByteArray>

class QProcess;

namespace taly {

// The window's message boxes; the claim statistics need these alone. Texts are Big5.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void errorBox(const QByteArray& text) = 0;        // error kind, one OK button
    virtual void informationBox(const QByteArray& text) = 0;  // information kind, one OK button
    virtual bool confirmBox(const QByteArray& text) = 0;      // question, Yes/No; true for Yes
    virtual void confirmationBox(const QByteArray& text) = 0; // confirmation kind, one OK button
    virtual void plainBox(const QByteArray& text) = 0;        // no icon, titled with the application title
};

// What the core needs of the window besides its boxes: the header labels, the progress bar,
// the status panel, letting pending window messages run, and the busy guard. The window
// implements it with real widgets; the tests with a recorder that also answers dialogs.
// Texts are Big5.
class Host : public Dialogs {
  public:
    enum class Label { ClaimMonth, ClaimedCases, Excluded }; // CTALYYM, Ctotfa37, CnoInclude

    virtual void setLabel(Label which, const QByteArray& text) = 0;

    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void stepProgress() = 0;            // one step of the bar's own step size, wrapping
    virtual void stepProgressBy(int delta) = 0; // moves by delta, held within the range

    virtual void showStatus(const QByteArray& caption) = 0; // Cshow
    virtual void hideStatus() = 0;

    virtual void processEvents() = 0;
    virtual bool quitRequested() const = 0; // the application has been told to terminate
    // Blocks until the started process has ended or the application has been told to
    // terminate, handling window messages meanwhile; it never spins.
    virtual void waitForProcess(QProcess& process) = 0;

    // While busy, no command control takes input. Calls nest.
    virtual void setBusy(bool busy) = 0;
};

// Keeps the window's commands disabled for its lifetime, on every way out.
class BusyGuard {
  public:
    explicit BusyGuard(Host& host) : m_host(host) { m_host.setBusy(true); }
    ~BusyGuard() { m_host.setBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    Host& m_host;
};

// Shows the status panel with a caption for its lifetime and hides it on every way out. With
// PaintNow, pending window messages run once at once, so that the panel is painted before the
// work blocks the window.
class StatusShown {
  public:
    enum Paint { PaintNow, PaintLater };
    StatusShown(Host& host, const QByteArray& caption, Paint paint = PaintNow) : m_host(host) {
        m_host.showStatus(caption);
        if (paint == PaintNow) m_host.processEvents();
    }
    ~StatusShown() { m_host.hideStatus(); }
    StatusShown(const StatusShown&) = delete;
    StatusShown& operator=(const StatusShown&) = delete;

  private:
    Host& m_host;
};

// The progress bar's arithmetic, shared by the window and the test recorder.
struct ProgressState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int step = 10;

    void setPosition(int p) { position = p < minimum ? minimum : (p > maximum ? maximum : p); }
    void setMaximum(int m) {
        maximum = m;
        if (minimum > maximum) minimum = maximum;
        setPosition(position);
    }
    void stepBy(int delta) { setPosition(position + delta); }
    // Past the maximum the bar starts over from the beginning.
    void stepIt() {
        if (maximum == minimum) return;
        long long p = static_cast<long long>(position) + step;
        if (p > maximum) p = (p - minimum) % (static_cast<long long>(maximum) - minimum) + minimum;
        if (p < minimum) p = minimum;
        position = static_cast<int>(p);
    }
};

} // namespace taly
