#include "locate/drivesearch.h"

#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "core/errors.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/drivelist.h"
#include "locate/monthhistory.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "locate/zipprobe.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace taly {

namespace {

// Half the longest stall allowed (100 ms), so that the work done after messages fall due (a
// listing, a probe's block, a settings write) still ends well within it.
constexpr qint64 kPumpMs = 50;

bool isTotfaName(const QByteArray& name) {
    return name.size() == 8 && text::equalsIgnoreCase(name, QByteArrayLiteral("totfa.10"));
}

// Upper-cased extension of a file name, from its last dot.
bool hasExtension(const QByteArray& name, const char (&ext)[5]) {
    if (name.size() < 4) return false;
    const char* p = name.constData() + name.size() - 4;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != ext[i]) return false;
    }
    return true;
}

// A child's path: the folder, one separator (none more after a root's own) and the name.
QString join(const QString& folder, const QString& name) {
    if (!folder.isEmpty() && paths::isSeparator(folder.back())) return folder + name;
    return folder + QLatin1Char('/') + name;
}
QByteArray join(const QByteArray& folder, const QByteArray& name) {
    if (folder.endsWith('/')) return folder + name;
    return folder + '/' + name;
}

// The month history in the settings file and in the list.
struct SavedMonths {
    QList<std::pair<QByteArray, QByteArray>> entries; // label, path, in file order
    QList<QByteArray> labels;

    static SavedMonths of(const IniFile& ini, const MonthList& months) {
        SavedMonths saved;
        const IniDocument doc = ini.load();
        for (const QByteArray& key : doc.readSection(kMonthSection))
            saved.entries.append({key, doc.readString(kMonthSection, key, {})});
        saved.labels = months.labels();
        return saved;
    }
    void restore(const IniFile& ini, MonthList& months) const {
        months.clear();
        for (const QByteArray& label : labels)
            months.add(label);
        ini.update([this](IniDocument& doc) {
            doc.eraseSection(kMonthSection);
            for (const auto& [label, path] : entries)
                doc.writeString(kMonthSection, label, path);
        });
    }
};

} // namespace

DriveSearch::DriveSearch(Host& host, MonthList& months, const IniFile& ini, SearchCounters* counters)
    : m_host(host), m_months(months), m_ini(ini), m_counters(counters) {
    m_sincePump.start();
}

bool DriveSearch::pump() {
    if (m_stopped) return false;
    m_host.processEvents();
    m_sincePump.restart();
    if (m_host.quitRequested()) m_stopped = true;
    return !m_stopped;
}

bool DriveSearch::pumpWhenDue() {
    return m_sincePump.elapsed() < kPumpMs ? !m_stopped : pump();
}

void DriveSearch::scanDrive(const QString& folder) {
    if (m_stopped) return;
    m_haveMount = false; // the drive's own folder decides which mount is searched
    ScanFolder(folder);
}

void DriveSearch::ScanFolder(const QString& folder) {
    if (m_stopped) return;
    scan(folder, QFile::encodeName(folder));
}

void DriveSearch::record(const QByteArray& month, const QString& path) {
    // An empty claim month (a totfa.10 of fewer than 13 bytes) gives no label to click.
    if (month.isEmpty()) return;
    // A path the settings file cannot hold (Big5 lacks a character, or a CR or LF would end the
    // value) is passed over; the search goes on.
    const std::optional<QByteArray> stored = text::toBig5(path);
    if (!stored || !isStorableValue(*stored)) {
        if (m_counters) ++m_counters->passedOver;
        return;
    }
    AddMonthEntry(m_months, m_ini, m_host, month, *stored);
}

bool DriveSearch::scan(const QString& folder, const QByteArray& native) {
    if (!pumpWhenDue()) return false;
    std::vector<platform::FolderEntry> entries;
    platform::MountId mount;
    const bool listed = platform::listFolder(native, entries, mount);
    if (listed) {
        if (!m_haveMount) {
            m_mount = mount;
            m_haveMount = true;
        } else if (!(mount == m_mount)) {
            return true; // another file system mounted here: a volume of its own, not entered
        }
    }
    if (m_counters) ++m_counters->folders;
    // Whether the folder's own path can be stored and opened by its name; a name that does not
    // come back as the same bytes cannot be opened through its text either.
    std::optional<bool> storable;
    const auto folderStorable = [&] {
        if (!storable) storable = QFile::encodeName(folder) == native && text::toBig5(folder).has_value();
        return *storable;
    };
    // The window's messages run while a probe reads, at the walk's own rhythm.
    const BetweenBlocks between = [this] { pumpWhenDue(); };
    qint64* const xmlRead = m_counters ? &m_counters->xmlBytesRead : nullptr;

    for (const platform::FolderEntry& e : entries) {
        if (!pumpWhenDue()) return false;
        if (e.kind == platform::EntryKind::File) {
            if (m_counters) ++m_counters->files;
            const bool zip = hasExtension(e.name, ".ZIP"), totfa = !zip && isTotfaName(e.name),
                       xml = !zip && !totfa && hasExtension(e.name, ".XML");
            if (zip || totfa || xml) {
                const QString name = QFile::decodeName(e.name);
                const QString path = join(folder, name);
                if (!folderStorable() || QFile::encodeName(name) != e.name || !text::toBig5(name)) {
                    if (m_counters) ++m_counters->passedOver;
                } else if (zip) {
                    QByteArray month;
                    if (m_counters) ++m_counters->zipsProbed;
                    if (ProbeArchiveForSearch(path, month, xmlRead, between)) record(month, path);
                } else if (totfa) {
                    QByteArray month;
                    try {
                        month = claimMonthOfTotfa(path);
                    } catch (const Error&) {
                        // Deleted, or its folder renamed, since the listing: passed over. A file
                        // that is there and cannot be read ends the search.
                        if (QFileInfo::exists(path)) throw;
                        if (m_counters) ++m_counters->passedOver;
                    }
                    record(month, folder);
                } else {
                    QByteArray month;
                    try {
                        if (ProbeXmlClaim(path, month, xmlRead, between)) record(month, path);
                    } catch (const Error&) {
                        return !m_stopped; // an XML file that cannot be read ends this folder, without a step
                    }
                }
                if (m_stopped) return false;
            }
        } else if (e.kind == platform::EntryKind::Folder) {
            if (!scan(join(folder, QFile::decodeName(e.name)), join(native, e.name))) return false;
        }
        // Links (to folders or files) are never followed, and FIFOs, sockets and devices never
        // opened.
    }
    m_host.stepProgress();
    // A deep tree gives its steps one after another as the walk comes back up: the window's
    // messages run between them too.
    return pumpWhenDue();
}

void CsearchClick(const Session& session, Host& host, MonthList& months, const DiskList& disks,
                  SearchCounters* counters) {
    // Csearch and every command that touches temp, the claim data or the month history wait
    // until the search ends; the drive list stays open.
    BusyGuard busy(host);
    struct StatusGuard {
        Host& host;
        ~StatusGuard() { host.hideStatus(); }
    } status{host};
    host.showStatus(text::big5("搜尋需要一段時間,請耐心等候!"));

    const IniFile ini(session.settingsFile());
    // A search ended by closing the window leaves the month history as it was before: the
    // clinic's months are never lost to a search that did not finish.
    const SavedMonths before = SavedMonths::of(ini, months);
    ini.eraseSection(kMonthSection);
    ResetTempFolder(session);
    DriveSearch search(host, months, ini, counters);
    if (!search.pump()) return before.restore(ini, months);
    months.clear();
    host.setProgressPosition(0);

    const int count = disks.count();
    for (int i = 0; i < count && i < disks.count(); ++i) {
        if (!disks.ticked(i)) continue;
        const QString drive = disks.text(i);
        host.showStatus(text::big5("請耐心等候! ") + text::toBig5(drive).value_or(QByteArray()) +
                        text::big5("碟搜尋中..."));
        if (!search.pump()) return before.restore(ini, months);
        search.scanDrive(drive);
        if (search.stopped()) return before.restore(ini, months);
    }
    host.confirmationBox(text::big5("搜尋完畢"));
    months.scrollToEnd();
}

} // namespace taly
