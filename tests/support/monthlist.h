#pragma once

#include "locate/monthhistory.h"

#include <QByteArray>
#include <QList>

namespace taly::test {

// The month list as the window keeps it, without a window: sorted by the list's rule, with
// the number of scrolls to its end recorded.
class SortedMonthList : public MonthList {
  public:
    QList<QByteArray> items;
    int scrolls = 0;

    QList<QByteArray> labels() const override { return items; }
    void add(const QByteArray& label) override { items.insert(monthInsertPosition(items, label), label); }
    void scrollToEnd() override { ++scrolls; }
    void clear() override { items.clear(); }
};

} // namespace taly::test
