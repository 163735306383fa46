/*
 * Fills the table and the code index together from comma-separated rows, gathering each code's
 * rows before indexing it.
 */
#include "tests/support/conditionsfixture.h"

#include <map>
#include <memory>

namespace taly::test {

void fillConditions(IndicatorTable& table, CodeIndex& index, const QList<QByteArray>& rows) {
    std::map<QByteArray, tIntArray> rowsOf;
    QList<QByteArray> codes;
    for (int r = 0; r < rows.size(); ++r) {
        // The index stores r as the row number, so the table has to be empty at the start.
        table.append({rows[r], QByteArray(), "0", "0%"});
        for (const QByteArray& code : rows[r].split(',')) {
            if (!rowsOf.count(code)) codes.append(code);
            rowsOf[code].append(r);
        }
    }
    for (const QByteArray& code : codes) {
        auto g = std::make_unique<TgroupNo>();
        g->rows = rowsOf[code];
        index.append(code, std::move(g));
    }
}

} // namespace taly::test
