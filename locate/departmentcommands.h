#pragma once

#include <QByteArray>
#include <QList>

namespace taly {

struct Session;

// The department box of the window (COPDList) as the department commands see it.
class DepartmentBox {
  public:
    virtual ~DepartmentBox() = default;
    // Shows the department again: its entry (ASCII case ignored) selected, or none and an empty
    // text.
    virtual void showDepartment(const QByteArray& department) = 0;
    // Lists a new department and keeps what the box selects and shows.
    virtual void addDepartment(const QByteArray& name) = 0;
    // Lists these departments in place of the box's own (another window changed OPD), with the
    // current department selected as showDepartment selects it.
    virtual void showDepartments(const QList<QByteArray>& names) = 0;
};

// The choice of a department from the box (name as the entry holds it, or as typed). The current
// department changes only once its name is in the settings file: were it changed first, a refused
// write would leave the rows of one department on screen under the name of another, and the next
// save would store them there. So on a refused write the session keeps the department whose rows
// it holds, the box shows that department again, and the error goes on to the caller. Then the
// department's conditions are loaded. A name that is blank does nothing.
//
// Both commands read OPD inside their change of the file: when another window changed it since
// the box was filled, the box lists the file's departments.
void COPDListClick(Session& session, DepartmentBox& box, const QByteArray& name);

// Enter in the box with the typed name (Big5). A department the settings file lists in use is
// chosen as above; any other is stored as current and in use, with no conditions left from an
// earlier use of its name, in one replace of the file, and only then made current, listed in the
// box (again, even when the box shows it already) and started with no conditions. A refused
// replace leaves everything as COPDListClick does.
void COPDListKeyPress(Session& session, DepartmentBox& box, const QByteArray& typed);

} // namespace taly
