#pragma once

#include "core/settingskeys.h"

#include <QByteArray>
#include <QList>

namespace taly {

class Host;
class IniDocument;
class IniFile;

// The month history's section of the settings file: claim month label -> path (Big5).

// The window's list of claim month labels (CmonthList), as the month history uses it. The
// list keeps its labels in ascending text order with ASCII letter case ignored; see
// monthInsertPosition.
class MonthList {
  public:
    virtual ~MonthList() = default;
    // The labels in list order.
    virtual QList<QByteArray> labels() const = 0;
    // Whether an item equals label as a whole text, letter case ignored.
    bool contains(const QByteArray& label) const;
    // Adds label in its sorted place.
    virtual void add(const QByteArray& label) = 0;
    // Brings the last items into view; the selection stays.
    virtual void scrollToEnd() = 0;
    // Removes every label (the drive search starts the history afresh).
    virtual void clear() = 0;
};

// The list's order: ascending text, ASCII letter case ignored, byte by byte (text::compareIgnoreCase).
bool monthLabelLess(const QByteArray& a, const QByteArray& b);
// Where a new label goes in a list sorted by that rule: after every label that sorts before it
// or equal to it.
qsizetype monthInsertPosition(const QList<QByteArray>& sortedLabels, const QByteArray& label);
bool monthListContains(const QList<QByteArray>& labels, const QByteArray& label);

// Whether a claim month label can be a key of the month history that reads back, and is
// found again by the reopen, which trims the label it is given: a settings key
// (isStorableKey) without bytes of 32 or less at either end.
bool isRecordableMonthLabel(const QByteArray& label);

// Records a submission found by the drive search: the first label among ym, ym(1), ym(2)...
// that neither the list nor the settings file holds goes into the list (not scrolled) and, with
// path, into the settings file, so that a label another window recorded meanwhile is never
// written over; the locked variant first lists the file's labels when the list holds others. A
// refused write raises the settings error; the label is in the list by then. A claim month that
// cannot be a label records nothing and says so in a message.
void AddMonthEntry(MonthList& list, const IniFile& ini, Host& host, const QByteArray& ym,
                   const QByteArray& path);
// The same into a document, so that a command recording many submissions writes them in one
// replace.
void AddMonthEntry(MonthList& list, IniDocument& doc, Host& host, const QByteArray& ym,
                   const QByteArray& path);

// The open command's variant, chosen from the file's labels inside the locked change, so that
// two windows never record over each other's months: when the list holds other labels than the
// file, it lists the file's first. While the file holds the label, a stored value of "None"
// keeps the label as it is, a stored value equal to path means the month is recorded already
// (nothing is added or written; returns false), and any other value moves on to label(1),
// label(2)... The label then goes into the list, the list is scrolled to its end and the key is
// written; the reads and the write are one change of the file. True when something was
// recorded. A claim month that cannot be a label records nothing and says so
// in a message; the caller counts the month all the same.
bool RecordOpenedMonth(MonthList& list, const IniFile& ini, Host& host, const QByteArray& label,
                       const QByteArray& path);

} // namespace taly
