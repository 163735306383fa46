#include "gui/opendialog.h"

#include <QDir>
#include <QFileDialog>

namespace taly::gui {
namespace {
bool g_answering = false;
QList<std::optional<QString>> g_answers;
} // namespace

QString OpenDialog::pick(QWidget* parent, const QString& filter) {
    if (g_answering) {
        const std::optional<QString> a = g_answers.isEmpty() ? std::nullopt : g_answers.takeFirst();
        return a ? QDir::toNativeSeparators(*a) : QString();
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // the picked name need not exist; the command checks
    // Qt's own dialog, so that the name filters ignore letter case as they do on Windows.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void OpenDialog::setAnswers(QList<std::optional<QString>> answers) {
    g_answering = true;
    g_answers = std::move(answers);
}

void OpenDialog::showRealDialogs() {
    g_answering = false;
    g_answers.clear();
}

} // namespace taly::gui
