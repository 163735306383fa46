#include "locate/departmentcommands.h"

#include "core/conditions.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"

namespace taly {
namespace {

// The department becomes current once its name is stored; see COPDListClick.
void switchTo(Session& session, DepartmentBox& box, const IniFile& ini, const QByteArray& name) {
    try {
        ini.writeString(kProgramSection, text::big5(kDepartmentKeyUtf8), name);
    } catch (...) {
        box.showDepartment(session.department);
        throw;
    }
    session.department = name;
}

} // namespace

void COPDListClick(Session& session, DepartmentBox& box, const QByteArray& name) {
    const QByteArray department = text::trimmed(name);
    if (department.isEmpty()) return;
    switchTo(session, box, IniFile(session.settingsFile()), department);
    session.conditions.LoadConditions(session.settingsFile(), session.department);
}

void COPDListKeyPress(Session& session, DepartmentBox& box, const QByteArray& typed) {
    const QByteArray name = text::trimmed(typed);
    if (name.isEmpty()) return;

    // The name, its entry in OPD and a new department's empty sections go into the file in one
    // replace; the session changes only once they are there.
    bool added = false;
    try {
        IniFile(session.settingsFile()).update([&](IniDocument& doc) {
            added = doc.readString(kDepartmentSection, name, "NoUse") == "NoUse";
            doc.writeString(kProgramSection, text::big5(kDepartmentKeyUtf8), name);
            if (!added) return;
            doc.writeString(kDepartmentSection, name, "Use");
            // The save of an empty table: no conditions are left from an earlier use of the name.
            doc.eraseSection(Conditions::checkSection(name));
            doc.eraseSection(Conditions::markSection(name));
        });
    } catch (...) {
        box.showDepartment(session.department);
        throw;
    }
    session.department = name;
    if (!added) {
        session.conditions.LoadConditions(session.settingsFile(), session.department);
        return;
    }
    box.addDepartment(name);
    session.table.clear();
    session.index.clear();
}

} // namespace taly
