#pragma once

#include "core/settingskeys.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

namespace taly {

class IndicatorTable;
class IniDocument;

using tIntArray = QVector<std::int32_t>;

// A code group: the rows of the indicator table whose condition holds one code.
struct TgroupNo {
    QByteArray name = "unknown"; // a label; nothing reads it
    tIntArray rows;              // 0-based row indexes, each at most once
};

// Insertion-ordered list of upper-case order codes, each with its group. Lookup goes through
// a hash of the first entry of each key, so it does not walk the list.
class CodeIndex {
  public:
    void clear();
    void append(const QByteArray& key, std::unique_ptr<TgroupNo> group);
    int size() const { return static_cast<int>(m_entries.size()); }
    const QByteArray& key(int i) const { return m_entries[i].key; }
    const TgroupNo& group(int i) const { return *m_entries[i].group; }
    // The first entry whose key equals the code without regard to ASCII case, or null.
    const TgroupNo* find(const QByteArray& code) const;

  private:
    struct Entry {
        QByteArray key;
        std::unique_ptr<TgroupNo> group;
    };
    std::vector<Entry> m_entries;
    QHash<QByteArray, int> m_first;
};

// Fills rows with the row indexes that a stored row list names: whole numbers from the
// comma-separated pieces, negatives, invalid pieces and repeats dropped.
void SplitRowList(const QByteArray& text, tIntArray& rows);

// A load takes row indexes below this bound; a larger one is dropped like an invalid one, so
// a hand-edited value cannot build an enormous table.
constexpr std::int32_t kRowIndexLimit = 100000;

// The conditions of the current department: its table, code index and the counter that labels
// new code groups.
class Conditions {
  public:
    Conditions(IndicatorTable& table, CodeIndex& index) : m_table(table), m_index(index) {}

    void resetGroupCounter() { m_groupCounter = 0; }
    std::int32_t groupCounter() const { return m_groupCounter; }
    std::unique_ptr<TgroupNo> NewCodeGroup();

    // Replaces the table's rows and the index with the department's stored conditions.
    void LoadConditions(const QString& settingsFile, const QByteArray& department);
    // The same from a document already read (a command reloading inside its change of the file).
    void loadFrom(const IniDocument& doc, const QByteArray& department);
    // Whether the table still shows what the document holds for the department: it was loaded
    // or saved from the same stored conditions. False before any load, so the first command
    // on designed or otherwise unknown rows reloads them.
    bool showsStored(const IniDocument& doc, const QByteArray& department) const;
    // Writes the table into the department's sections, in one replace of the file, and then
    // rebuilds index and captions. A refused write leaves the file, the index and the table
    // as they were.
    void SaveConditions(const QString& settingsFile, const QByteArray& department);

    // The two halves of a save, for a command that changes more of the file in the same
    // replace: the writes into the document, and, once it is in the file, the rebuild.
    void writeConditions(IniDocument& doc, const QByteArray& department) const;
    void indexWritten(const IniDocument& doc, const QByteArray& department);

    static QByteArray checkSection(const QByteArray& department) { return department + kCheckSuffix; }
    static QByteArray markSection(const QByteArray& department) { return department + kMarkSuffix; }

    // Takes the document as what the table shows (a command wrote a note of its own into it).
    void remember(const IniDocument& doc, const QByteArray& department);

  private:
    void indexKeys(const IniDocument& doc, const QByteArray& department, bool appendRows);
    static QByteArray storedState(const IniDocument& doc, const QByteArray& department);

    IndicatorTable& m_table;
    CodeIndex& m_index;
    std::int32_t m_groupCounter = 0;
    // What the department's sections held when the table was last loaded or saved.
    bool m_known = false;
    QByteArray m_knownDepartment;
    QByteArray m_knownState;
};

} // namespace taly
