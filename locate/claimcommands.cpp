/*
 * Carries out the commands that open a claim, reopen a recorded month and count the data again.
 * Each works out whether the data is a .10 set, an XML claim or an archive to extract. A set is
 * counted from the session's claimDataFolder, so that folder has to be right before CresetClick
 * runs, while an XML claim is read by its own path. Opening a set and reopening any month both
 * finish in CresetClick, which gets the location from the file text control.
 */
#include "locate/claimcommands.h"

#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "core/errors.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/claimdata.h"
#include "locate/monthhistory.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/sevenzip.h"
#include "locate/tempfolder.h"
#include "locate/unzipper.h"
#include "locate/zipprobe.h"

#include <QDir>
#include <QFileInfo>

namespace taly {

namespace {

// These are compared with ==, so they rely on paths::extensionOf giving the dot and capital
// letters.
const QLatin1String kZip(".ZIP");
const QLatin1String kXml(".XML");
const QLatin1String k10(".10");

// Takes no path: whatever claimDataFolder holds at the call is what gets counted.
void countSet(Session& s, const CountOptions& options, Host& host) {
    CountClaimSet(s.claimDataFolder, options, s.excluded, s.index, s.table, host);
}

void readXml(Session& s, const CountOptions& options, Host& host, const QString& path) {
    ReadXmlClaim(path, s.record, options, s.excluded, s.index, s.table, host);
}

// The first of the set's three files that the folder lacks, as its message; empty when all
// are there.
QByteArray missingSetFile(const QString& folder) {
    static const struct {
        const char* name;
        const char* message;
    } files[] = {
        {"totfa.10", "同檔案目錄中找不到totfa.10(總表)"},
        {"dtlfa.10", "同檔案目錄中找不到dtlfa.10(點數清單表)"},
        {"ordfa.10", "同檔案目錄中找不到ordfa.10(醫令清單表)"},
    };
    // Stops at the first gap: with dtlfa.10 and ordfa.10 both absent, the message names dtlfa.10
    // only.
    for (const auto& f : files)
        if (paths::findFileNamed(folder, QLatin1String(f.name)).isEmpty()) return text::big5(f.message);
    return {};
}

QByteArray unrepresentablePathMessage(const QString& path) {
    return text::big5("檔案路徑含有Big5無法表示的字元,無法記錄於月份清單,請更改檔名或資料夾名稱後再試:") +
           text::pathForMessage(path);
}

} // namespace

void CresetClick(Session& session, const CountOptions& options, Host& host, const QString& fileText) {
    BusyGuard busy(host);
    const QString ext = paths::extensionOf(fileText);
    ClaimKind kind = ClaimKind::Set10;
    QString path = fileText;
    if (ext == kZip) {
        QByteArray month; // the reader shows the month it reads
        // The path starts as the archive's own name; for an XML claim the probe has to put the
        // extracted file's name there, because readXml below opens it.
        if (!ProbeArchive(fileText, session, host, kind, month, path)) {
            host.errorBox(text::big5("檔案內未含申報檔資料"));
            return;
        }
        session.claimDataFolder = session.tempFolder();
    } else if (ext == kXml) {
        kind = ClaimKind::Xml;
    }
    // Any other text keeps Set10: for "a.7z" or a folder nothing is extracted here, and countSet
    // uses the claimDataFolder that the caller prepared.
    if (kind == ClaimKind::Xml)
        readXml(session, options, host, path);
    else
        countSet(session, options, host);
}

void CopenClick(Session& session, const CountOptions& options, Host& host, MonthList& months,
                ClaimControls& controls, const QString& pickedPath) {
    if (pickedPath.isEmpty()) return; // the dialog was cancelled
    // Every month path below is the picked path or a part of it: one test covers them all.
    if (!text::toBig5(pickedPath)) {
        host.errorBox(unrepresentablePathMessage(pickedPath));
        return;
    }
    BusyGuard busy(host);

    const QString ext = paths::extensionOf(pickedPath);
    ClaimKind kind;
    QString xmlPath;
    if (ext == k10) {
        kind = ClaimKind::Set10;
        session.claimDataFolder = paths::folderOf(pickedPath);
        // Shows the folder, not the picked .10 file, so the final CresetClick receives a folder
        // and counts it as a set.
        controls.setFileText(session.claimDataFolder);
    } else if (ext == kXml) {
        kind = ClaimKind::Xml;
        controls.setFileText(pickedPath);
        session.claimDataFolder = paths::folderOf(pickedPath);
        xmlPath = pickedPath;
    } else {
        kind = ClaimKind::Archive;
        controls.setFileText(pickedPath);
        session.claimDataFolder = session.tempFolder();
        // Must come before the extraction, or a totfa.10 left by an earlier archive would be found
        // by FindClaimData and taken for this one's.
        ResetTempFolder(session);
        if (ext == kZip)
            ExtractZip(pickedPath, session.claimDataFolder, QStringLiteral("*.*"), ZipEntries::ClaimData,
                       host);
        else if (!ExtractWith7Zip(session, host, pickedPath))
            return;
    }

    if (kind == ClaimKind::Archive) {
        QByteArray month; // taken below, once the data is checked
        // Replaces Archive with what was really found, so from here on kind is Set10 or Xml, and
        // xmlPath is filled for the latter.
        kind = FindClaimData(session.claimDataFolder, month, xmlPath, [&host] { host.processEvents(); });
        if (kind == ClaimKind::None) {
            host.errorBox(text::big5("檔案內未含申報檔資料"));
            return;
        }
    }

    QByteArray label;
    QString monthPath;
    if (kind == ClaimKind::Set10) {
        // Needed for both ways in: FindClaimData looks for totfa.10 alone, and a picked .10 file
        // says nothing about the other two.
        const QByteArray missing = missingSetFile(session.claimDataFolder);
        if (!missing.isEmpty()) {
            host.errorBox(missing);
            return;
        }
        // The recorded path must lead back to the data on a later reopen. A picked set gives its
        // folder; an archive gives the archive itself, never the temp folder, whose content the
        // next extraction replaces.
        label = claimMonthOfSet(session.claimDataFolder);
        monthPath =
            ext == k10 ? paths::withoutTrailingSeparator(session.claimDataFolder) : controls.fileText();
    } else {
        if (!ProbeXmlClaim(xmlPath, label, nullptr, [&host] { host.processEvents(); })) {
            host.errorBox(text::big5("選擇檔案錯誤:申報資料不符"));
            return;
        }
        // An XML claim is read before its month is recorded, so an exception from the read leaves
        // the month list alone. A .10 set is counted only after recording, at the end.
        readXml(session, options, host, xmlPath);
        monthPath = ext == kXml ? xmlPath : controls.fileText();
    }

    const std::optional<QByteArray> storedPath = text::toBig5(monthPath);
    if (!storedPath) { // cannot happen after the test above; never store a mangled path
        host.errorBox(unrepresentablePathMessage(monthPath));
        return;
    }
    RecordOpenedMonth(months, IniFile(session.settingsFile()), host, label, *storedPath);
    controls.setResetEnabled(true);
    // XML was already read above. For a set from a zip this probes and extracts the archive again,
    // since the control holds the archive's path.
    if (kind == ClaimKind::Set10) CresetClick(session, options, host, controls.fileText());
}

void CmonthListClick(Session& session, const CountOptions& options, Host& host, ClaimControls& controls,
                     const std::optional<QByteArray>& selectedLabel) {
    if (!selectedLabel) return;
    const QByteArray label = text::trimmed(*selectedLabel);
    if (label.isEmpty()) return;
    BusyGuard busy(host);

    // A label without an entry yields "None", which is then dispatched like any other path.
    const QString path = text::fromBig5(
        IniFile(session.settingsFile()).readString(kMonthSection, label, QByteArrayLiteral("None")));
    const QString ext = paths::extensionOf(path);
    // A folder first, whatever its name: the search records a set in a folder named "y.xml" or
    // "x.zip" under that folder's path.
    if (QFileInfo(path).isDir()) {
        session.claimDataFolder = paths::withTrailingSeparator(path);
        controls.setFileText(session.claimDataFolder);
    } else if (ext == kZip) {
        controls.setFileText(path);
        session.claimDataFolder = session.tempFolder();
        ResetTempFolder(session);
        // The unzipper's errors (archive missing, not a zip) end the command.
        ExtractZip(path, session.claimDataFolder, QStringLiteral("*.10"), ZipEntries::ClaimData, host);
    } else if (ext == kXml) {
        // claimDataFolder keeps its old value here, because CresetClick reads an XML claim by path
        // alone.
        controls.setFileText(path);
    } else if (QFileInfo(path).isFile()) {
        // An archive the open command extracted with 7-Zip: extract it again, so that the
        // recalculation finds its set as the open command did.
        controls.setFileText(path);
        session.claimDataFolder = session.tempFolder();
        ResetTempFolder(session);
        if (!ExtractWith7Zip(session, host, path)) return;
    } else {
        // A path that no longer exists also lands here and is treated as a set's folder.
        session.claimDataFolder = paths::withTrailingSeparator(path);
        controls.setFileText(session.claimDataFolder);
    }
    // Creset is enabled only after the count returns, so an exception leaves the button as it was;
    // CopenClick enables it before counting.
    CresetClick(session, options, host, controls.fileText());
    controls.setResetEnabled(true);
}

} // namespace taly
