/*
 * A Qt table model whose rows hold Big5 text, converted only when a view asks for a cell or hands
 * in an edit. Changes made here are announced through the model's signals, so attached views
 * follow. A typed caption goes through m_editor, and what that returns is what the row shows.
 */
#include "core/indicatortable.h"

#include "core/text.h"

namespace taly {

IndicatorTable::IndicatorTable(QObject* parent) : QAbstractTableModel(parent) {}

void IndicatorTable::clear() {
    if (m_rows.isEmpty()) return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void IndicatorTable::append(const Row& r) {
    // The range is inclusive at both ends, and size() is the index the new row will have. Qt
    // requires this call before the list changes.
    beginInsertRows(QModelIndex(), size(), size());
    m_rows.append(r);
    endInsertRows();
}

void IndicatorTable::removeAt(int i) {
    beginRemoveRows(QModelIndex(), i, i);
    m_rows.removeAt(i);
    endRemoveRows();
}

void IndicatorTable::setCell(int i, int column, const QByteArray& v) {
    Row& r = m_rows[i];
    QByteArray* cell = column == CaptionColumn ? &r.caption
                       : column == NoteColumn  ? &r.note
                       : column == CountColumn ? &r.count
                                               : &r.percent;
    // An equal value ends here, so views are not told to repaint a cell that looks the same.
    if (*cell == v) return;
    *cell = v;
    const QModelIndex at = index(i, column);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

void IndicatorTable::resetCounts() {
    static const QByteArray zero("0"), zeroPercent("00.00%");
    for (Row& r : m_rows) {
        r.count = zero;
        r.percent = zeroPercent;
    }
    // One signal covers the count and percent cells of every row. An empty table has no corner
    // cells to name, hence the test.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, CountColumn), index(size() - 1, PercentColumn), {Qt::DisplayRole});
}

int IndicatorTable::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows; a valid parent is a cell, and a flat table gives it no
    // children.
    return parent.isValid() ? 0 : size();
}
int IndicatorTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant IndicatorTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return {};
    const Row& r = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case CaptionColumn:
            return text::fromBig5(r.caption);
        case NoteColumn:
            return text::fromBig5(r.note);
        case CountColumn:
            return text::fromBig5(r.count);
        case PercentColumn:
            return text::fromBig5(r.percent);
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() >= CountColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant IndicatorTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case CaptionColumn:
            return QString::fromUtf8("健保代碼");
        case NoteColumn:
            return QString::fromUtf8("註解");
        case CountColumn:
            return QString::fromUtf8("件數");
        case PercentColumn:
            return QString::fromUtf8("比例");
        }
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((section >= CountColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags IndicatorTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Captions become editable only once an editor is set, the same condition setData tests.
    if (index.isValid() && index.column() == CaptionColumn && m_editor) f |= Qt::ItemIsEditable;
    return f;
}

bool IndicatorTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != CaptionColumn || !m_editor)
        return false;
    const QString typed = value.toString();
    const auto bytes = text::toBig5(typed);
    // Text that Big5 cannot hold never reaches the editor: the signal carries it as typed and the
    // cell keeps its caption.
    if (!bytes) {
        Q_EMIT editRefused(typed);
        return false;
    }
    // The row number is taken before the editor runs, and compared with size() afterwards, because
    // an editor that shortens the table would leave no such row to caption.
    const int row = index.row();
    const QByteArray shown = m_editor(row, *bytes);
    if (row < size()) setCaption(row, shown);
    return true;
}

} // namespace taly
