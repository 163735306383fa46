#pragma once

#include "claims/anamonth.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/settingskeys.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace taly {

// The shared values of one window run: exactly one of each, owned by the main window and
// handed to the core operations.
struct Session {
    QString programFolder; // folder of the executable, with a trailing separator
    QString
        claimDataFolder;   // where the current claim data lies, with a trailing separator; empty until opened
    QByteArray department; // current department (Big5)
    // The departments as the department box lists them: OPD's names when they were last read.
    QList<QByteArray> departments;
    IndicatorTable table;
    CodeIndex index;
    Conditions conditions{table, index};
    CaseTypeList excluded;
    tanaMonth record; // the XML reader's claim statistics, kept for the whole run
    // The minisign public key (base64 line) that every downloaded program must be signed
    // with; empty: nothing downloaded passes.
    QByteArray updatePublicKey;
    // The update server when the settings file names none (the build's TALY_UPDATE_SERVER).
    QByteArray updateServerDefault;

    // The run's own temp folder in the program folder (see TempSlot); empty when it has none.
    QString tempName = QString::fromLatin1(kTempName);

    QString settingsFile() const { return settingsPath(programFolder); }
    // With a trailing separator; empty when the run has no temp folder.
    QString tempFolder() const { return tempName.isEmpty() ? QString() : programFolder + tempName + u'/'; }
};

} // namespace taly
