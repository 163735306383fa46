#include "core/casetypes.h"

namespace taly {

void CaseTypeList::fill() {
    static const char* const kTypes[] = {"A1", "A2", "A3", "B1", "B6", "B7", "B8",
                                         "B9", "C4", "D1", "D2", "HN", "BA", "E1"};
    m_types.clear();
    for (const char* t : kTypes)
        m_types.append(QByteArray(t));
}

bool CaseTypeList::contains(const QByteArray& caseType) const {
    if (caseType.size() != 2) return false;
    // Compared byte by byte, without an upper-cased copy: this runs once per case.
    const auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    const char a = up(caseType[0]), b = up(caseType[1]);
    for (const QByteArray& t : m_types)
        if (t.size() == 2 && t[0] == a && t[1] == b) return true;
    return false;
}

} // namespace taly
