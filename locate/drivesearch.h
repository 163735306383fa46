#pragma once

#include "platform/folderlisting.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace taly {

class DiskList;
class Host;
class IniFile;
class MonthList;
struct Session;

// What one search met, for the benchmark.
struct SearchCounters {
    qint64 folders = 0;
    qint64 files = 0;
    qint64 xmlBytesRead = 0; // by the XML header probe, inside archives too
    qint64 zipsProbed = 0;
    qint64 passedOver = 0; // claims whose path cannot be stored, or gone since the listing
};

// The walk of one search. Every submission found goes into the month history through
// AddMonthEntry, except one with an empty claim month, which would give no label to click. The walk stays on
// the mount of the folder it starts in, follows no link (to a folder or to a file) and opens only regular
// files. About every 50 ms it lets pending window messages run; when the window is closed meanwhile, it
// stops at once.
class DriveSearch {
  public:
    DriveSearch(Host& host, MonthList& months, const IniFile& ini, SearchCounters* counters = nullptr);

    // The drive's folder and everything below it that lies on the same mount. folder is a
    // native path; a root keeps its separator.
    void scanDrive(const QString& folder);
    // One folder and its subfolders, one progress step after the subfolders' own.
    void ScanFolder(const QString& folder);

    // Lets pending window messages run now; false once the window is closing.
    bool pump();
    bool stopped() const { return m_stopped; }

  private:
    // False once the window is closing: the walk then ends at once, without further steps.
    bool scan(const QString& folder, const QByteArray& native);
    void record(const QByteArray& month, const QString& path);
    // Lets the window's messages run when 50 ms have passed since they last did; false once the
    // window is closing.
    bool pumpWhenDue();

    Host& m_host;
    MonthList& m_months;
    const IniFile& m_ini;
    SearchCounters* m_counters;
    platform::MountId m_mount;
    bool m_haveMount = false;
    bool m_stopped = false;
    QElapsedTimer m_sincePump;
};

// The search command: the month history is erased and rebuilt from the ticked drives, in list
// order, each tick read when its drive's turn comes. "搜尋完畢" closes it; an error ends it
// with the controls restored and what was found kept, and goes on to the caller. Closing the
// window ends it too, and puts the month history back as it was before the search, in the
// settings file and in the list. A claim whose path cannot be stored, or whose totfa.10 is gone
// since its folder was listed, is passed over.
// The run's temp folder and settings file are those of session; nothing else of it changes.
void CsearchClick(const Session& session, Host& host, MonthList& months, const DiskList& disks,
                  SearchCounters* counters = nullptr);

} // namespace taly
