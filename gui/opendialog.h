#pragma once

#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace taly::gui {

// The open dialog OpenDialog1: no title, no start folder, the first filter entry chosen, and
// names matched without regard to letter case (claim files come as totfa.10 or TOTFA.10).
class OpenDialog {
  public:
    // The picked path in native form, or empty text when the user cancelled.
    static QString pick(QWidget* parent, const QString& filter);

    // Tests: each dialog takes the next answer (a path, or nullopt for Cancel) instead of a user.
    static void setAnswers(QList<std::optional<QString>> answers);
    static void showRealDialogs();
};

} // namespace taly::gui
