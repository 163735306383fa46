/*
 * Converts a department's conditions between two forms: the settings sections, where each code has
 * a list of row indexes, and the table, where each row's caption lists its codes. Loading and
 * saving both end in indexKeys, which builds captions and code index from the stored lists, and in
 * remember, whose snapshot showsStored later compares. A save must run writeConditions before
 * indexWritten, because the latter blanks the captions that the former reads.
 */
#include "core/conditions.h"

#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/text.h"

#include <algorithm>

namespace taly {

void CodeIndex::clear() {
    m_first.clear();
    m_entries.clear();
}

void CodeIndex::append(const QByteArray& key, std::unique_ptr<TgroupNo> group) {
    const QByteArray folded = text::upper(key);
    // size() is read before the push_back, so it is the position the new entry is about to take. A
    // repeated key still gets an entry, but the hash keeps pointing at the first.
    if (!m_first.contains(folded)) m_first.insert(folded, size());
    m_entries.push_back({key, std::move(group)});
}

// The pointer holds until the index is cleared or destroyed: groups live on the heap, so a growing
// vector moves only their owners.
const TgroupNo* CodeIndex::find(const QByteArray& code) const {
    const auto it = m_first.constFind(text::upper(code));
    return it == m_first.cend() ? nullptr : m_entries[*it].group.get();
}

void SplitRowList(const QByteArray& text, tIntArray& rows) {
    rows.clear();
    for (const QByteArray& piece : text.split(',')) {
        // Text that is no number becomes -1 and drops out with the negatives; order is kept, so
        // "3,x,3,0" gives 3, 0.
        const std::int32_t v = text::toIntDef(piece, -1);
        if (v < 0 || rows.contains(v)) continue;
        rows.append(v);
    }
}

std::unique_ptr<TgroupNo> Conditions::NewCodeGroup() {
    auto g = std::make_unique<TgroupNo>();
    g->name = "test" + text::decimal(m_groupCounter);
    ++m_groupCounter;
    return g;
}

void Conditions::indexKeys(const IniDocument& doc, const QByteArray& department, bool appendRows) {
    static const QByteArray zero("0"), zeroPercent("0%");
    const QByteArray check = checkSection(department);
    for (const QByteArray& key : doc.readSection(check)) {
        const QByteArray value = doc.readString(check, key, "-1");
        auto group = NewCodeGroup();
        SplitRowList(value, group->rows);
        if (appendRows) {
            // Has to happen before the loop below, where the largest row left decides how far the
            // table grows.
            group->rows.erase(std::remove_if(group->rows.begin(), group->rows.end(),
                                             [](std::int32_t r) { return r >= kRowIndexLimit; }),
                              group->rows.end());
        } else {
            // A save only meets rows it wrote; anything else is never followed.
            group->rows.erase(std::remove_if(group->rows.begin(), group->rows.end(),
                                             [this](std::int32_t r) { return r >= m_table.size(); }),
                              group->rows.end());
        }
        const QByteArray code = text::trimmed(key);
        for (const std::int32_t r : group->rows) {
            // Keys may name rows in any order, so gaps are filled: "2" on an empty table appends
            // rows 0, 1 and 2 and captions only the last.
            while (appendRows && m_table.size() <= r)
                m_table.append({QByteArray(), QByteArray(), zero, zeroPercent});
            const QByteArray& caption = m_table.caption(r);
            m_table.setCaption(r, caption.isEmpty() ? code : caption + ',' + code);
        }
        m_index.append(text::upper(key), std::move(group));
    }
}

void Conditions::LoadConditions(const QString& settingsFile, const QByteArray& department) {
    loadFrom(IniFile(settingsFile).load(), department);
}

void Conditions::loadFrom(const IniDocument& doc, const QByteArray& department) {
    m_table.clear();
    m_index.clear();
    indexKeys(doc, department, true);
    const QByteArray mark = markSection(department);
    // Runs after indexKeys, which is what gives the table its rows.
    for (int i = 0; i < m_table.size(); ++i)
        m_table.setNote(i, doc.readString(mark, text::decimal(i), QByteArray()));
    remember(doc, department);
}

// Every key and value of the department's two sections, in file order.
QByteArray Conditions::storedState(const IniDocument& doc, const QByteArray& department) {
    QByteArray state;
    for (const QByteArray& section : {checkSection(department), markSection(department)}) {
        state += '[' + section + "]\n";
        for (const QByteArray& key : doc.readSection(section))
            state += key + '=' + doc.readString(section, key, QByteArray()) + '\n';
    }
    return state;
}

void Conditions::remember(const IniDocument& doc, const QByteArray& department) {
    m_known = true;
    m_knownDepartment = department;
    m_knownState = storedState(doc, department);
}

bool Conditions::showsStored(const IniDocument& doc, const QByteArray& department) const {
    // Compares the whole text of both sections, so an edited note or a reordered key counts as a
    // change, while edits to other sections do not.
    return m_known && m_knownDepartment == department && m_knownState == storedState(doc, department);
}

void Conditions::writeConditions(IniDocument& doc, const QByteArray& department) const {
    const QByteArray check = checkSection(department);
    const QByteArray mark = markSection(department);
    // Without the erase, codes removed from the table would stay stored and the row lists built
    // below would extend the old ones.
    doc.eraseSection(check);
    doc.eraseSection(mark);
    for (int i = 0; i < m_table.size(); ++i) {
        const QByteArray row = text::decimal(i);
        for (const QByteArray& piece : m_table.caption(i).split(',')) {
            const QByteArray code = text::trimmed(piece);
            if (code.isEmpty()) continue;
            // "None" marks a code not yet written in this pass. Captions "A,B" in row 0 and "A" in
            // row 1 give A=0,1 and B=0.
            const QByteArray stored = doc.readString(check, code, "None");
            doc.writeString(check, code, stored == "None" ? row : stored + ',' + row);
        }
        doc.writeString(mark, row, m_table.note(i));
    }
}

void Conditions::indexWritten(const IniDocument& doc, const QByteArray& department) {
    m_index.clear();
    // indexKeys adds codes to whatever caption is there, so an old "A" left in place would become
    // "A,A".
    for (int i = 0; i < m_table.size(); ++i)
        m_table.setCaption(i, QByteArray());
    m_table.resetCounts();
    indexKeys(doc, department, false);
    remember(doc, department);
}

void Conditions::SaveConditions(const QString& settingsFile, const QByteArray& department) {
    IniDocument written;
    IniFile(settingsFile).update([&](IniDocument& doc) {
        writeConditions(doc, department);
        // Copied out so that the rebuild can wait until update has returned; an exception from
        // update skips it.
        written = doc;
    });
    indexWritten(written, department);
}

} // namespace taly
