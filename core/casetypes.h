#pragma once

#include <QByteArray>
#include <QList>

namespace taly {

// The case types left out of the counted cases while the exclusion option is ticked.
class CaseTypeList {
  public:
    // A1, A2, A3, B1, B6, B7, B8, B9, C4, D1, D2, HN, BA, E1, in this order.
    void fill();
    void clear() { m_types.clear(); }
    const QList<QByteArray>& types() const { return m_types; }
    // Equal to one of the types without regard to letter case.
    bool contains(const QByteArray& caseType) const;

  private:
    QList<QByteArray> m_types;
};

} // namespace taly
