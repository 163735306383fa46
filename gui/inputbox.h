#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace taly::gui {

// The first character of s that Big5 cannot hold, or empty text when Big5 holds all of s.
QString firstNonBig5Character(const QString& s);
// The message that refuses a text holding such a character.
QString big5RefusalText(const QString& character);

// A modal dialog with a caption, a prompt above a one-line field and OK and Cancel. The field
// starts with the default text, all of it selected, and takes at most 255 characters. OK gives
// the field's text; Cancel gives the default unchanged, so a caller cannot tell Cancel from OK
// on the unchanged default. Texts are Big5: typed text becomes Big5 here, and a character that
// Big5 cannot hold is refused with a message while the dialog stays open for a correction.
class InputBox {
  public:
    static constexpr int kMaxLength = 255;

    static QByteArray ask(QWidget* parent, const QByteArray& caption, const QByteArray& prompt,
                          const QByteArray& defaultText);

    // Tests: from now on each dialog takes the next answer instead of a user: the text typed
    // before OK (it replaces the field's text, within the length limit), or nullopt for Cancel.
    // A refused text is reported as a user would see it, and the next answer is taken. With no
    // answer left, a dialog is cancelled.
    static void setAnswers(QList<std::optional<QString>> answers);
    static void showRealDialogs();
    static int answersLeft();

    struct Shown {
        QString caption;
        QString prompt;
        QString defaultText;
    };
    // The dialogs shown since setAnswers.
    static QList<Shown> shown();
};

} // namespace taly::gui
