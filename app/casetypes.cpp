/*
 * fill() resets the list to fixed codes, and contains() looks a code up in it without regard to
 * letter case.
 */
#include "app/casetypes.h"

#include "app/text.h"

namespace taly {

void CaseTypeList::fill() {
    static const char* const kTypes[] = {"A1", "A2", "A3", "B1", "B6", "B7", "B8",
                                         "B9", "C4", "D1", "D2", "HN", "BA", "E1"};
    m_types.clear();
    for (const char* t : kTypes) m_types.append(QByteArray(t));
}

bool CaseTypeList::contains(const QByteArray& caseType) const {
    // Each code in fill() has two characters, so no other length can match.
    if (caseType.size() != 2) return false;
    const QByteArray u = text::upper(caseType);
    for (const QByteArray& t : m_types)
        if (t == u) return true;
    return false;
}

} // namespace taly
