/*
 * Shows modal message boxes, or passes them to a process-wide hook that takes the place of the
 * screen. With a hook set, its result is returned for every kind of box; without one, only a
 * question answered Yes gives true.
 */
#include "gui/messageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace taly::gui {
namespace {
MessageBoxes::Hook& hook() {
    static MessageBoxes::Hook h;
    return h;
}
} // namespace

QString applicationTitle() {
    // Only the last suffix goes: "a.b.exe" gives "a.b".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void MessageBoxes::setHook(Hook h) {
    hook() = std::move(h);
}

bool MessageBoxes::show(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
    if (hook()) return hook()(kind, title, text);
    switch (kind) {
    case BoxKind::Critical:
        QMessageBox::critical(parent, title, text);
        return false;
    case BoxKind::Information:
        QMessageBox::information(parent, title, text);
        return false;
    case BoxKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    // Built by hand to pair the question icon with a lone OK, so exec's result carries no choice.
    case BoxKind::Confirmation: {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok, parent);
        box.exec();
        return false;
    }
    case BoxKind::Plain: {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box.exec();
        return false;
    }
    }
    return false;
}

} // namespace taly::gui
