#include "locate/conditioncommands.h"

#include "core/conditions.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/session.h"

namespace taly {
namespace {

const char kCodesPromptAdd[] = "請輸入代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C";
const char kCodesPromptEdit[] = "請編輯代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C";

// A row as the user chose it: its codes (as the save stores them) and its note.
struct ChosenRow {
    int index = -1;
    QByteArray codes;
    QByteArray note;
};

QByteArray storedCodes(const QByteArray& caption) {
    QList<QByteArray> codes;
    for (const QByteArray& piece : caption.split(','))
        if (const QByteArray code = text::trimmed(piece); !code.isEmpty()) codes.append(text::upper(code));
    return codes.join(',');
}

ChosenRow chosen(const Session& s, int row) {
    return {row, storedCodes(s.table.caption(row)), s.table.note(row)};
}

bool holds(const IndicatorTable& table, int row, const ChosenRow& r) {
    return row >= 0 && row < table.size() && storedCodes(table.caption(row)) == r.codes &&
           table.note(row) == r.note;
}

// Loads the department again when the file no longer holds what the table shows. True when it
// did.
bool reloadIfChanged(Session& s, const IniDocument& doc) {
    if (s.conditions.showsStored(doc, s.department)) return false;
    s.conditions.loadFrom(doc, s.department);
    return true;
}

// The chosen row in the table as it stands now: where it was, or else the first row with its
// codes and note. Another window changed or deleted it when there is none.
int locate(const Session& s, const ChosenRow& r, bool reloaded) {
    if (!reloaded || holds(s.table, r.index, r)) return r.index;
    for (int i = 0; i < s.table.size(); ++i)
        if (holds(s.table, i, r)) return i;
    throw Error(text::big5("這一列已在另一個視窗中變更或刪除,表格已重新載入檔案中的條件,請再選擇一次"));
}

// The locked change of one condition command: reload when needed, the edit, the save of the
// whole table into the department's sections, then the index rebuilt from what was written.
template <class Edit> void saveEdited(Session& s, Edit&& edit) {
    IniDocument written;
    IniFile(s.settingsFile()).update([&](IniDocument& doc) {
        edit(reloadIfChanged(s, doc));
        s.conditions.writeConditions(doc, s.department);
        written = doc;
    });
    s.conditions.indexWritten(written, s.department);
}

} // namespace

void CaddClick(Session& session, ConditionPrompt& prompt) {
    const QByteArray typed =
        text::trimmed(prompt.ask(text::big5("輸入代碼"), text::big5(kCodesPromptAdd), {}));
    if (typed.isEmpty()) return;
    saveEdited(session, [&](bool) { session.table.append({text::upper(typed), QByteArray(), "0", "0%"}); });
}

void CeditClick(Session& session, ConditionPrompt& prompt, int row) {
    if (row < 0 || row >= session.table.size()) return;
    const ChosenRow r = chosen(session, row);
    const QByteArray typed = text::trimmed(
        prompt.ask(text::big5("編輯代碼"), text::big5(kCodesPromptEdit), session.table.caption(row)));
    if (typed.isEmpty()) return;
    saveEdited(session, [&](bool reloaded) {
        session.table.setCaption(locate(session, r, reloaded), text::upper(typed));
    });
}

void FeditMarkClick(Session& session, ConditionPrompt& prompt, int row) {
    if (row < 0 || row >= session.table.size()) return;
    const ChosenRow r = chosen(session, row);
    const QByteArray note = text::trimmed(
        prompt.ask(text::big5("編輯註解"), text::big5("請輸入容易了解的註解"), session.table.note(row)));
    IniDocument written;
    IniFile(session.settingsFile()).update([&](IniDocument& doc) {
        const int at = locate(session, r, reloadIfChanged(session, doc));
        session.table.setNote(at, note);
        doc.writeString(Conditions::markSection(session.department), text::decimal(at), note);
        written = doc;
    });
    // Only once it is in the file: after a refused write the next command still saves the note.
    session.conditions.remember(written, session.department);
}

void CdelClick(Session& session, int row) {
    if (row < 0 || row >= session.table.size()) return;
    const ChosenRow r = chosen(session, row);
    saveEdited(session, [&](bool reloaded) { session.table.removeAt(locate(session, r, reloaded)); });
}

QByteArray ClistEdited(Session& session, int row, const QByteArray& typed) {
    const QByteArray codes = text::upper(typed);
    if (row < 0 || row >= session.table.size()) return codes;
    const ChosenRow r = chosen(session, row);
    int at = row;
    saveEdited(session, [&](bool reloaded) {
        at = locate(session, r, reloaded);
        session.table.setCaption(at, codes);
    });
    // The edited row shows the text as typed, the others the captions that the save rebuilt.
    session.table.setCaption(at, codes);
    return session.table.caption(row);
}

namespace {

QByteArray keyOf(CountOption option) {
    return option == CountOption::UnuseDT05 ? QByteArray(kUnuseDT05Key) : QByteArray(kNoC1Key);
}

void storeOption(Session& session, OptionBoxes& boxes, CountOption which) {
    const CountOption other = which == CountOption::UnuseDT05 ? CountOption::NoC1 : CountOption::UnuseDT05;
    const bool ticked = boxes.ticked(which);
    const IniFile ini(session.settingsFile());
    IniDocument doc = ini.load();
    // The file holds it already: nothing to write, so nothing that can fail.
    if (doc.readString(kOptionSection, keyOf(which), QByteArray()) != (ticked ? "1" : "0"))
        ini.update([&](IniDocument& current) {
            current.writeBool(kOptionSection, keyOf(which), ticked);
            doc = current;
        });
    const bool stored = doc.readBool(kOptionSection, keyOf(other), true);
    if (boxes.ticked(other) != stored) boxes.show(other, stored);
}

} // namespace

void CunuseDT05Click(Session& session, OptionBoxes& boxes) {
    storeOption(session, boxes, CountOption::UnuseDT05);
}

void CnoC1Click(Session& session, OptionBoxes& boxes) {
    storeOption(session, boxes, CountOption::NoC1);
}

} // namespace taly
