#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace taly::gui {

// Question: Yes and No; Confirmation: the question's icon with one OK button.
enum class BoxKind { Critical, Information, Question, Confirmation, Plain };

// The titles of the error, information and both confirmation boxes (UTF-8).
inline constexpr char kErrorTitle[] = "錯誤";
inline constexpr char kInformationTitle[] = "資訊";
inline constexpr char kConfirmTitle[] = "確認";

// The application's title: the executable's file name without its extension. Plain message
// boxes and the error box of the handler wrapper carry it.
QString applicationTitle();

// Every message box of the window goes through here, so that tests can see and answer them.
class MessageBoxes {
  public:
    // Gets each box instead of the screen; the result answers a question (true for Yes).
    using Hook = std::function<bool(BoxKind kind, const QString& title, const QString& text)>;
    static void setHook(Hook hook); // an empty hook shows real boxes again

    // Shows a modal box; for a question, true when Yes was chosen.
    static bool show(QWidget* parent, BoxKind kind, const QString& title, const QString& text);
};

} // namespace taly::gui
