/*
 * Asks the user for one line of text and hands it back as Big5 bytes. Each request builds a fresh
 * dialog, which either runs for a user or is driven by queued test answers. Both ways pass through
 * the same acceptance step, so a scripted answer meets the same Big5 check and refusal message as
 * typed text. The queue, its switch and the record of shown dialogs are one state shared by the
 * whole process.
 */
#include "gui/inputbox.h"

#include "core/text.h"
#include "gui/messageboxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace taly::gui {
namespace {

// active is separate from the queue: an empty queue while active cancels the dialog, whereas
// inactive opens a real one.
struct TestAnswers {
    bool active = false;
    QList<std::optional<QString>> answers;
    QList<InputBox::Shown> shown;
};
TestAnswers& testAnswers() {
    static TestAnswers t;
    return t;
}

class Dialog : public QDialog {
  public:
    Dialog(QWidget* parent, const QString& caption, const QString& prompt, const QByteArray& defaultText)
        : QDialog(parent), m_default(defaultText), m_shownDefault(text::fromBig5(defaultText)) {
        setWindowTitle(caption);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(prompt, this));
        m_field = new QLineEdit(this);
        m_field->setMaxLength(InputBox::kMaxLength);
        m_field->setText(m_shownDefault);
        m_field->selectAll();
        layout->addWidget(m_field);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &Dialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &Dialog::reject);
        layout->addWidget(buttons);
        setMinimumWidth(360);
    }

    QLineEdit* field() const { return m_field; }
    const QByteArray& value() const { return m_value; }

    // Takes the field's text as Big5, or refuses it and stays open.
    bool tryAccept() {
        const QString typed = m_field->text();
        // The default as it was given, even where its bytes are no valid Big5.
        if (typed == m_shownDefault) {
            // Decoding and encoding again could change bytes that are not valid Big5, so the
            // stored original is returned.
            m_value = m_default;
            return true;
        }
        const auto bytes = text::toBig5(typed);
        if (!bytes) {
            // m_value is left untouched on refusal.
            MessageBoxes::show(this, BoxKind::Critical, applicationTitle(),
                               big5RefusalText(firstNonBig5Character(typed)));
            m_field->setFocus();
            return false;
        }
        m_value = *bytes;
        return true;
    }

    // Overrides QDialog's accept so that a refused text never reaches the base call that closes
    // the dialog.
    void accept() override {
        if (tryAccept()) QDialog::accept();
    }

  private:
    QByteArray m_default;
    QString m_shownDefault;
    QLineEdit* m_field = nullptr;
    QByteArray m_value;
};

} // namespace

QString firstNonBig5Character(const QString& s) {
    // Goes by whole code points: a character beyond U+FFFF takes two QChars, and testing either
    // half alone would report a broken character.
    for (const char32_t c : s.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!text::toBig5(one)) return one;
    }
    return QString();
}

QString big5RefusalText(const QString& character) {
    return QString::fromUtf8("「%1」不是 Big5 能儲存的字元,請修改後再試。").arg(character);
}

QByteArray InputBox::ask(QWidget* parent, const QByteArray& caption, const QByteArray& prompt,
                         const QByteArray& defaultText) {
    Dialog d(parent, text::fromBig5(caption), text::fromBig5(prompt), defaultText);
    TestAnswers& t = testAnswers();
    if (!t.active) return d.exec() == QDialog::Accepted ? d.value() : defaultText;

    t.shown.append({d.windowTitle(), text::fromBig5(prompt), d.field()->text()});
    // A refused answer is used up and the loop goes on: with a refused text and then "A" queued,
    // the message is shown once, "A" is returned and no answers are left.
    while (!t.answers.isEmpty()) {
        const std::optional<QString> answer = t.answers.takeFirst();
        if (!answer) return defaultText;
        d.field()->setText(*answer);
        if (d.tryAccept()) return d.value();
    }
    return defaultText;
}

void InputBox::setAnswers(QList<std::optional<QString>> answers) {
    TestAnswers& t = testAnswers();
    t.active = true;
    t.answers = std::move(answers);
    t.shown.clear();
}

void InputBox::showRealDialogs() {
    // A fresh value turns the scripted mode off and drops leftover answers and the record
    // together.
    testAnswers() = TestAnswers();
}
int InputBox::answersLeft() {
    return int(testAnswers().answers.size());
}
QList<InputBox::Shown> InputBox::shown() {
    return testAnswers().shown;
}

} // namespace taly::gui
