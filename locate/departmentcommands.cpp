#include "locate/departmentcommands.h"

#include "core/conditions.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"

#include <optional>

namespace taly {
namespace {

// OPD as the file holds it, when the box lists something else.
std::optional<QList<QByteArray>> changedList(const Session& session, const IniDocument& doc) {
    QList<QByteArray> stored = doc.readSection(kDepartmentSection);
    if (stored == session.departments) return std::nullopt;
    return stored;
}

void showList(Session& session, DepartmentBox& box, const QList<QByteArray>& names) {
    session.departments = names;
    box.showDepartments(names);
}

} // namespace

// The department becomes current once its name is stored; see the header.
void COPDListClick(Session& session, DepartmentBox& box, const QByteArray& name) {
    const QByteArray department = text::trimmed(name);
    if (department.isEmpty()) return;
    std::optional<QList<QByteArray>> listed;
    try {
        IniFile(session.settingsFile()).update([&](IniDocument& doc) {
            listed = changedList(session, doc);
            doc.writeString(kProgramSection, text::big5(kDepartmentKeyUtf8), department);
        });
    } catch (...) {
        box.showDepartment(session.department);
        throw;
    }
    session.department = department;
    if (listed) showList(session, box, *listed);
    session.conditions.LoadConditions(session.settingsFile(), session.department);
}

void COPDListKeyPress(Session& session, DepartmentBox& box, const QByteArray& typed) {
    const QByteArray name = text::trimmed(typed);
    if (name.isEmpty()) return;

    // The name, its entry in OPD and a new department's empty sections go into the file in one
    // replace; the session changes only once they are there.
    bool added = false;
    std::optional<QList<QByteArray>> listed;
    try {
        IniFile(session.settingsFile()).update([&](IniDocument& doc) {
            listed = changedList(session, doc);
            added = doc.readString(kDepartmentSection, name, "NoUse") == "NoUse";
            doc.writeString(kProgramSection, text::big5(kDepartmentKeyUtf8), name);
            if (!added) return;
            doc.writeString(kDepartmentSection, name, "Use");
            // The save of an empty table: no conditions are left from an earlier use of the name.
            doc.eraseSection(Conditions::checkSection(name));
            doc.eraseSection(Conditions::markSection(name));
            // The box lists the file's departments, the new one among them.
            if (listed) listed = doc.readSection(kDepartmentSection);
        });
    } catch (...) {
        box.showDepartment(session.department);
        throw;
    }
    session.department = name;
    if (listed) showList(session, box, *listed);
    if (!added) {
        session.conditions.LoadConditions(session.settingsFile(), session.department);
        return;
    }
    if (!listed) {
        session.departments.append(name);
        box.addDepartment(name);
    }
    session.table.clear();
    session.index.clear();
}

} // namespace taly
