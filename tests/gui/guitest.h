#pragma once

// Helpers for the tests that run the real main window offscreen.

#include "gui/messageboxes.h"
#include "gui/tfindex.h"
#include "tests/support/testutil.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace taly::test {

// Finds a control of the window by its name.
template <class T> T* control(QWidget& window, const char* name) {
    T* c = window.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

// The control that has the keyboard focus, by its name; an inner part of a control (the edit
// field of the department box, the table's viewport) counts as the control.
inline QString focusedControl(const QWidget& window) {
    for (QWidget* w = QApplication::focusWidget(); w && w != &window; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QStringLiteral("(none)");
}

// Records every message box the window shows, and answers questions from a queue.
struct BoxRecorder {
    struct Box {
        gui::BoxKind kind;
        QString title;
        QString text;
    };
    QList<Box> boxes;
    QList<bool> answers; // front first; an empty queue answers No

    void install() {
        gui::MessageBoxes::setHook([this](gui::BoxKind kind, const QString& title, const QString& text) {
            boxes.append({kind, title, text});
            if (kind != gui::BoxKind::Question) return false;
            return answers.isEmpty() ? false : answers.takeFirst();
        });
    }
    static void uninstall() { gui::MessageBoxes::setHook({}); }
    QStringList texts() const {
        QStringList r;
        for (const Box& b : boxes)
            r.append(b.text);
        return r;
    }
};

// What a window test starts each test function with: a program folder of its own under one
// temporary root, and a fresh recorder answering the message boxes.
class WindowTest : public QObject {
  protected:
    QTemporaryDir m_root;
    QString m_folder; // the program folder of the current test, with a trailing separator
    BoxRecorder m_boxes;

    // False when the folder cannot be made.
    bool startRun() {
        m_folder = newRunFolder(m_root);
        m_boxes = {};
        m_boxes.install();
        return !m_folder.isEmpty();
    }
};

// The table's rows as the view shows them: "caption|note|count|percent", one per row.
inline QStringList shownRows(QTableView* view) {
    const QAbstractItemModel* m = view->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells.append(m->index(r, c).data().toString());
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

inline QStringList utf8List(std::initializer_list<const char*> items) {
    QStringList r;
    for (const char* i : items)
        r.append(QString::fromUtf8(i));
    return r;
}

} // namespace taly::test
