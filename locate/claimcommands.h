#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace taly {

class Host;
class MonthList;
struct CountOptions;
struct Session;

// The two controls of the window that the claim commands write: the read-only edit box Cfile
// (the current claim location, native path) and the recalculation button Creset. The
// commands set them the moment the location changes, so the window shows them while it
// repaints during an extraction and keeps them when a later step fails.
class ClaimControls {
  public:
    virtual ~ClaimControls() = default;
    virtual QString fileText() const = 0;
    virtual void setFileText(const QString& text) = 0;
    virtual void setResetEnabled(bool enabled) = 0;
};

// A plain holder of the two values (for tests and for callers without a window).
class ClaimControlsState : public ClaimControls {
  public:
    QString file;
    bool resetEnabled = false;
    QString fileText() const override { return file; }
    void setFileText(const QString& text) override { file = text; }
    void setResetEnabled(bool enabled) override { resetEnabled = enabled; }
};

// The recalculation command: counts the claim data that fileText names once more. A name
// ending in ".ZIP" is probed afresh (temp reset and extracted again; nothing found shows
// "檔案內未含申報檔資料" and reads nothing), ".XML" is read as an XML claim file, anything else
// as the .10 set in the claim-data folder.
void CresetClick(Session& session, const CountOptions& options, Host& host, const QString& fileText);

// The open command, given the file picked in the dialog (empty: cancelled, nothing happens).
// Dispatches on the extension (.10 set, XML claim file, zip archive, other archive through
// 7-Zip), finds and checks the claim data, records the claim month, enables Creset and has
// the data counted. A path that Big5 cannot hold is refused before anything changes.
void CopenClick(Session& session, const CountOptions& options, Host& host, MonthList& months,
                ClaimControls& controls, const QString& pickedPath);

// The reopen of a month history label (the selected item's text; none: nothing happens). The
// stored path decides: a zip archive is extracted into temp, an XML claim file is named in
// Cfile, another archive file is extracted again through 7-Zip, anything else is taken as the
// folder of a .10 set. Then the recalculation runs and Creset is enabled.
void CmonthListClick(Session& session, const CountOptions& options, Host& host, ClaimControls& controls,
                     const std::optional<QByteArray>& selectedLabel);

} // namespace taly
