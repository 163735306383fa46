#pragma once

#include <QByteArray>

namespace taly {

struct Session;

// The input box of the condition commands: caption, prompt and default text; Cancel gives the
// default back.
class ConditionPrompt {
  public:
    virtual ~ConditionPrompt() = default;
    virtual QByteArray ask(const QByteArray& caption, const QByteArray& prompt, const QByteArray& def) = 0;
};

// The condition commands of the current department. Each one makes its change inside one
// locked change of the settings file: when another window has changed the department's
// conditions since this table was loaded or saved, the table is first loaded again from the
// file, the one edit is applied to what the file holds, and the result is saved. So two windows
// never save over each other's rows. A row is given by its index in the table as shown; after a
// reload it is found again by its codes and note. A row that another window has meanwhile
// changed or deleted is not touched: the table shows the file's rows and the message says so.
//
// A refused write raises the settings write error; what the command changed in the table stays.

// Add: the typed codes, trimmed and upper-cased, as a new last row; empty input does nothing.
void CaddClick(Session& session, ConditionPrompt& prompt);
// Edit the codes of a row (-1: none selected, nothing happens). Cancel saves the codes again.
void CeditClick(Session& session, ConditionPrompt& prompt, int row);
// Edit the note of a row, trimmed; only the note is written, the conditions are not saved again.
void FeditMarkClick(Session& session, ConditionPrompt& prompt, int row);
// Delete a row; the rows below move up and keep their notes.
void CdelClick(Session& session, int row);
// An accepted in-place edit of a row's codes: upper-cased, not trimmed. The row (after a reload
// it may stand at another index) shows them as typed, the other rows the captions that the save
// rebuilt; the result is the caption of the given index.
QByteArray ClistEdited(Session& session, int row, const QByteArray& text);

// The two option boxes as their commands see them.
enum class CountOption { UnuseDT05, NoC1 };
class OptionBoxes {
  public:
    virtual ~OptionBoxes() = default;
    virtual bool ticked(CountOption option) const = 0;
    // Sets the box without running its command.
    virtual void show(CountOption option, bool ticked) = 0;
};

// A click on an option box: its state is written under its key of CheckItem (nothing when the
// file holds it already), and the other box shows what the file holds, in case another window
// changed it.
void CunuseDT05Click(Session& session, OptionBoxes& boxes);
void CnoC1Click(Session& session, OptionBoxes& boxes);

} // namespace taly
