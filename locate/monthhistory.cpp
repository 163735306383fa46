#include "locate/monthhistory.h"

#include "core/settings.h"
#include "core/text.h"

#include <algorithm>

namespace taly {

namespace {
QByteArray numbered(const QByteArray& base, int n) {
    return base + '(' + QByteArray::number(n) + ')';
}
} // namespace

qsizetype monthInsertPosition(const QList<QByteArray>& sortedLabels, const QByteArray& label) {
    const auto it = std::upper_bound(
        sortedLabels.begin(), sortedLabels.end(), label,
        [](const QByteArray& a, const QByteArray& b) { return text::compareIgnoreCase(a, b) < 0; });
    return it - sortedLabels.begin();
}

bool monthListContains(const QList<QByteArray>& labels, const QByteArray& label) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QByteArray& l) { return text::equalsIgnoreCase(l, label); });
}

void AddMonthEntry(MonthList& list, const IniFile& ini, const QByteArray& ym, const QByteArray& path) {
    QByteArray label = ym;
    for (int n = 1; list.contains(label); ++n)
        label = numbered(ym, n);
    list.add(label);
    ini.writeString(kMonthSection, label, path);
}

bool RecordOpenedMonth(MonthList& list, const IniFile& ini, const QByteArray& base, const QByteArray& path) {
    QByteArray label = base;
    for (int n = 1; list.contains(label); ++n) {
        const QByteArray stored = ini.readString(kMonthSection, label, QByteArrayLiteral("None"));
        if (stored == "None") break; // the list shows this label twice afterwards
        if (stored == path) return false;
        label = numbered(base, n);
    }
    list.add(label);
    list.scrollToEnd();
    ini.writeString(kMonthSection, label, path);
    return true;
}

} // namespace taly
