#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace taly::test {

// One case of a claim month as both claim readers must count it: its case type and its orders,
// each an order type byte and a code.
struct TallyOrder {
    char type = '1';
    QByteArray code;
};
struct TallyCase {
    QByteArray caseType = "01";
    QList<TallyOrder> orders;
};

// The counting cases both readers share: adds the columns conditions (QList<QByteArray>),
// claimed (int), cases (QList<TallyCase>), unuseDT05, noC1 (bool), and what the table and the
// labels then show: cells ("count percent" per row, "|" between rows, from cells of "7 12.00%"
// before the read), excluded (the label, UTF-8) and error (the text raised, empty for none).
void tallyTable();

// The current row of that table.
struct TallyRow {
    QList<QByteArray> conditions;
    int claimed = 0;
    QList<TallyCase> cases;
    bool unuseDT05 = false;
    bool noC1 = false;
    QByteArray cells;
    QString excluded;
    QByteArray error;
};
TallyRow fetchTallyRow();

} // namespace taly::test

Q_DECLARE_METATYPE(taly::test::TallyCase)
