#include "locate/departmentcommands.h"

#include "core/settings.h"
#include "core/text.h"
#include "locate/session.h"

namespace taly {
namespace {

// The department becomes current once its name is stored; see COPDListClick.
void switchTo(Session& session, DepartmentBox& box, const IniFile& ini, const QByteArray& name) {
    try {
        ini.writeString("TALYgauge", text::big5("科別"), name);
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
    const IniFile ini(session.settingsFile());
    if (ini.readString("OPD", name, "NoUse") != "NoUse") {
        switchTo(session, box, ini, name);
        session.conditions.LoadConditions(session.settingsFile(), session.department);
        return;
    }
    switchTo(session, box, ini, name);
    box.addDepartment(name);
    // Emptied before anything else can fail, so no later save stores the old rows under it.
    session.table.clear();
    session.index.clear();
    ini.writeString("OPD", name, "Use");
    session.conditions.SaveConditions(session.settingsFile(), session.department);
}

} // namespace taly
