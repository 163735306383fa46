#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QVector>
#include <functional>

namespace taly {

// The indicator table: one row per condition with its codes (caption), note, count and
// percentage, all Big5 text. The window's Clist shows it; counting writes it.
class IndicatorTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { CaptionColumn = 0, NoteColumn = 1, CountColumn = 2, PercentColumn = 3 };
    struct Row {
        QByteArray caption;
        QByteArray note;
        QByteArray count;
        QByteArray percent;
    };

    // Runs when the user accepts an in-place edit of a caption. It gets the row and the
    // edited text and gives back the text that the row then shows.
    using CaptionEditor = std::function<QByteArray(int row, const QByteArray& text)>;

    explicit IndicatorTable(QObject* parent = nullptr);

    int size() const { return static_cast<int>(m_rows.size()); }
    const Row& row(int i) const { return m_rows.at(i); }

    void clear();
    void append(const Row& r);
    void removeAt(int i);
    void setCaption(int i, const QByteArray& v) { setCell(i, CaptionColumn, v); }
    void setNote(int i, const QByteArray& v) { setCell(i, NoteColumn, v); }
    void setCount(int i, const QByteArray& v) { setCell(i, CountColumn, v); }
    void setPercent(int i, const QByteArray& v) { setCell(i, PercentColumn, v); }
    const QByteArray& caption(int i) const { return m_rows.at(i).caption; }
    const QByteArray& note(int i) const { return m_rows.at(i).note; }
    const QByteArray& count(int i) const { return m_rows.at(i).count; }
    const QByteArray& percent(int i) const { return m_rows.at(i).percent; }
    // Every row's count to "0" and percentage to "00.00%".
    void resetCounts();

    void setCaptionEditor(CaptionEditor editor) { m_editor = std::move(editor); }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  Q_SIGNALS:
    // The edited text holds a character that Big5 cannot store; nothing was changed.
    void editRefused(const QString& text);

  private:
    void setCell(int i, int column, const QByteArray& v);
    QVector<Row> m_rows;
    CaptionEditor m_editor;
};

} // namespace taly
