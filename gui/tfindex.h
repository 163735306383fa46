#pragma once

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/text.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "platform/runlock.h"
#include "update/updateclick.h"
#include "update/versioncheck.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <memory>

class QCheckBox;
namespace Ui {
class Findex;
}
namespace taly::gui {
class WidgetHost;
}
namespace taly::platform {
class Volumes;
}

// The main window. Handlers of each area live in a file of their own: start-up and end in
// tfindex.cpp, the condition, department and option commands in tfindex_conditions.cpp, the
// claim commands in tfindex_claims.cpp, the drive list and search in tfindex_search.cpp, the
// download link in tfindex_update.cpp.
class TFindex : public QWidget {
    Q_OBJECT
  public:
    // programFolder is where the program keeps its files, ending in a separator; empty means
    // the folder of the running executable (tests run the window in a folder of their own).
    // volumes gives the drive list (not owned; the system's own when null).
    explicit TFindex(const QString& programFolder = QString(), QWidget* parent = nullptr,
                     const taly::platform::Volumes* volumes = nullptr);
    ~TFindex() override;

    // The open dialog's filter in QFileDialog's syntax: the designed filter
    // "總表檔案|totfa.10;*.zip;*.XML|其他支援檔案|*.7z;...;*.iso" with each name|patterns pair
    // as one "name (patterns)" entry.
    static const QString kOpenDialogFilter;

    const taly::Session& session() const { return m_session; }
    // Replaces the built-in public key of signed downloads (tests sign with keys of their own).
    void setUpdatePublicKey(const QByteArray& key);
    // Replaces how the download link starts the new copy (tests record it instead).
    void setProgramStarter(taly::StartDetached start);
    taly::gui::WidgetHost& host() { return *m_host; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Start-up and end (tfindex.cpp).
    void FormCreate();
    void FormDestroy();
    void showOption(QCheckBox* box, bool ticked);
    void selectDepartmentInBox();
    void keepMonthListAtEnd();
    void showUpdateLink(taly::UpdateLinkState state);

    // Condition, department and option commands (tfindex_conditions.cpp).
    void connectConditionCommands();
    int selectedRow() const;
    void CaddClick();
    void CeditClick();
    void FeditMarkClick();
    void CdelClick();
    QByteArray ClistEdited(int row, const QByteArray& text);
    void COPDListClick(int index);
    void COPDListKeyPress(char character);
    void CunuseDT05Click();
    void CnoC1Click();

    // Claim commands: open, recalculation, reopen (tfindex_claims.cpp).
    void connectClaimCommands();
    taly::CountOptions countOptions() const;
    void CopenClick();
    void CresetClick();
    void CmonthListClick();

    // Drive list and drive search (tfindex_search.cpp).
    void connectSearchCommands();
    void fillDiskList();
    void CDiskListClickCheck();
    void CsearchClick();
    // The download link (tfindex_update.cpp).
    void connectUpdateCommand();
    void CupdateClick();

    // Runs a handler; an error that escapes it is shown in the error box and the window runs on.
    template <class F> void guarded(F&& handler);
    void showError(const QString& text);
    // The error box's text for the exception being handled: the core's message, a plain word
    // when memory ran out (a claim file larger than the memory there is), or what it says.
    static QString currentErrorText();

    std::unique_ptr<Ui::Findex> m_ui;
    taly::Session m_session;
    taly::TempSlot m_tempSlot; // the run's own temp folder, held while the window lives
    std::unique_ptr<taly::gui::WidgetHost> m_host;
    QString m_givenFolder;
    const taly::platform::Volumes* m_volumes = nullptr;
    taly::platform::RunLock m_runLock; // held for as long as the window lives
    taly::StartDetached m_startProgram = taly::startDetachedProgram;
};

template <class F> void TFindex::guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        showError(currentErrorText());
    }
}
