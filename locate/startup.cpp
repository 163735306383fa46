#include "locate/startup.h"

#include "core/defaults.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "platform/hidden.h"
#include "platform/runlock.h"
#include "update/replace.h"

#include <QDir>
#include <QFile>

namespace taly {

void prepareProgramFolder(Session& session, TempSlot& tempSlot, platform::RunLock& runLock,
                          const QString& folder) {
    session.conditions.resetGroupCounter();
    session.programFolder = folder;
    // Tells the replacement mode that a window of this folder runs; never waited for.
    runLock.holdShared(folder);

    // A run without a temp folder of its own says so at its first extraction.
    session.tempName = tempSlot.acquire(folder) ? tempSlot.name() : QString();
    const QString update = folder + QStringLiteral("Update");
    QDir().mkpath(update);
    platform::setHiddenAttribute(update);
    if (!session.tempName.isEmpty()) {
        const QString temp = folder + session.tempName;
        QDir().mkpath(temp);
        platform::setHiddenAttribute(temp);
    }
    removeLeftoverDownload(folder);
}

namespace {

// The flags that read as set but are not stored as "1": the write-back has something to write.
bool needsWriteBack(const IniDocument& doc) {
    for (const char* key : {kUnuseDT05Key, kNoC1Key})
        if (doc.readBool(kOptionSection, key, true) && doc.readString(kOptionSection, key, {}) != "1")
            return true;
    return false;
}

void readOptions(StartupSettings& s, const IniDocument& doc) {
    s.unuseDT05 = doc.readBool(kOptionSection, kUnuseDT05Key, true);
    s.noC1 = doc.readBool(kOptionSection, kNoC1Key, true);
}

} // namespace

StartupSettings readStartupSettings(Session& session) {
    session.excluded.fill();
    session.index.clear();

    // Names on Linux are case-sensitive: settingsPath() finds an existing TALY.ini in any letter
    // case, and a missing file is written as TALY.ini.
    writeDefaultSettingsIfMissing(session.programFolder);

    StartupSettings s;
    const IniFile ini(session.settingsFile());
    const IniDocument doc = ini.load();
    session.department = doc.readString(kProgramSection, text::big5(kDepartmentKeyUtf8), text::big5("眼科"));
    s.departments = doc.readSection(kDepartmentSection);
    session.departments = s.departments;
    s.months = doc.readSection(kMonthSection);
    readOptions(s, doc);

    // An option read as set is stored as set, both in one change; the boxes then show what the
    // file holds.
    if (needsWriteBack(doc)) {
        try {
            ini.update([&](IniDocument& current) {
                for (const char* key : {kUnuseDT05Key, kNoC1Key})
                    if (current.readBool(kOptionSection, key, true))
                        current.writeBool(kOptionSection, key, true);
                readOptions(s, current);
            });
        } catch (const Error& e) {
            s.writeError = e.message();
        }
    }

    session.conditions.LoadConditions(session.settingsFile(), session.department);
    return s;
}

} // namespace taly
