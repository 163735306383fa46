/*
 * Keeps claim month labels in step between the window's sorted list and the settings file's month
 * section, where each label is the key of a path. The variants that take an IniFile do their
 * reading, label choice and writing inside one update call, after listStoredMonths has brought the
 * list to the file's labels. The label tests ignore letter case, while stored paths are compared
 * byte for byte.
 */
#include "locate/monthhistory.h"

#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"

#include <algorithm>

namespace taly {

namespace {
QByteArray numbered(const QByteArray& base, int n) {
    return base + '(' + QByteArray::number(n) + ')';
}
} // namespace

bool monthLabelLess(const QByteArray& a, const QByteArray& b) {
    return text::compareIgnoreCase(a, b) < 0;
}

qsizetype monthInsertPosition(const QList<QByteArray>& sortedLabels, const QByteArray& label) {
    // The search relies on labels already sorted by monthLabelLess. In "A", "b", "C" the label "B"
    // gives 2, the place behind its equal.
    return std::upper_bound(sortedLabels.begin(), sortedLabels.end(), label, monthLabelLess) -
           sortedLabels.begin();
}

bool MonthList::contains(const QByteArray& label) const {
    return monthListContains(labels(), label);
}

bool monthListContains(const QList<QByteArray>& labels, const QByteArray& label) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QByteArray& l) { return text::equalsIgnoreCase(l, label); });
}

bool isRecordableMonthLabel(const QByteArray& label) {
    // Trimming can only shorten a label, so an equal size proves that nothing was cut from either
    // end.
    return isStorableKey(label) && text::trimmed(label).size() == label.size();
}

namespace {
// Whether the label can be recorded; when not, the message says so.
bool recordable(Host& host, const QByteArray& label) {
    if (isRecordableMonthLabel(label)) return true;
    host.informationBox(text::big5("申報年月「") + label +
                        text::big5("」無法記錄於月份清單:這段文字無法存入設定檔"
                                   "(空白、含有「=」或換行、以「[」開頭，或前後有空白或控制字元)。"));
    return false;
}
} // namespace

// The list shows the file's labels: when another window recorded a month, the list holds
// other labels than the file.
void listStoredMonths(MonthList& list, const IniDocument& doc) {
    QList<QByteArray> stored = doc.readSection(kMonthSection);
    QList<QByteArray> shown = list.labels();
    // File order and list order may differ, so both copies are sorted by plain bytes before they
    // are compared; labels that differ only in letter case count as different here.
    std::sort(stored.begin(), stored.end());
    std::sort(shown.begin(), shown.end());
    if (stored == shown) return;
    list.clear();
    for (const QByteArray& label : std::as_const(stored))
        list.add(label);
}

void AddMonthEntry(MonthList& list, IniDocument& doc, Host& host, const QByteArray& ym,
                   const QByteArray& path) {
    if (!recordable(host, ym)) return;
    const QList<QByteArray> stored = doc.readSection(kMonthSection);
    QByteArray label = ym;
    // Each number is put on ym itself, not on the last try: with ym and ym(1) taken, the result is
    // ym(2).
    for (int n = 1; list.contains(label) || monthListContains(stored, label); ++n)
        label = numbered(ym, n);
    list.add(label);
    doc.writeString(kMonthSection, label, path);
}

void AddMonthEntry(MonthList& list, const IniFile& ini, Host& host, const QByteArray& ym,
                   const QByteArray& path) {
    // Tested before the update, so a refused label touches neither list nor file. The inner call
    // tests the same ym again and passes, so the message appears once.
    if (!recordable(host, ym)) return;
    ini.update([&](IniDocument& doc) {
        listStoredMonths(list, doc);
        AddMonthEntry(list, doc, host, ym, path);
    });
}

bool RecordOpenedMonth(MonthList& list, const IniFile& ini, Host& host, const QByteArray& base,
                       const QByteArray& path) {
    if (!recordable(host, base)) return false;
    bool recorded = false;
    ini.update([&](IniDocument& doc) {
        listStoredMonths(list, doc);
        const QList<QByteArray> stored = doc.readSection(kMonthSection);
        QByteArray label = base;
        for (int n = 1; monthListContains(stored, label); ++n) {
            const QByteArray value = doc.readString(kMonthSection, label, QByteArrayLiteral("None"));
            if (value == "None") break;
            // Leaves only the lambda: recorded stays false and the list is not scrolled.
            if (value == path) return;
            label = numbered(base, n);
        }
        // A label kept because its value was "None" is normally listed already, and adding it
        // again would show it twice.
        if (!list.contains(label)) list.add(label);
        list.scrollToEnd();
        recorded = true;
        doc.writeString(kMonthSection, label, path);
    });
    return recorded;
}

} // namespace taly
