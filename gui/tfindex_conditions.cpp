#include "gui/tfindex.h"

#include "gui/inputbox.h"
#include "locate/conditioncommands.h"
#include "locate/departmentcommands.h"
#include "ui_tfindex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace taly;
using text::big5;

void TFindex::connectConditionCommands() {
    connect(m_ui->Cadd, &QPushButton::clicked, this, [this] { guarded([this] { CaddClick(); }); });
    connect(m_ui->Cedit, &QPushButton::clicked, this, [this] { guarded([this] { CeditClick(); }); });
    connect(m_ui->FeditMark, &QPushButton::clicked, this, [this] { guarded([this] { FeditMarkClick(); }); });
    connect(m_ui->Cdel, &QPushButton::clicked, this, [this] { guarded([this] { CdelClick(); }); });

    m_session.table.setCaptionEditor(
        [this](int row, const QByteArray& text) { return ClistEdited(row, text); });
    connect(
        &m_session.table, &IndicatorTable::editRefused, this,
        [this](const QString& typed) { showError(gui::big5RefusalText(gui::firstNonBig5Character(typed))); },
        Qt::QueuedConnection);

    // activated: a choice from the list by mouse or arrow keys, never a change made from code.
    connect(m_ui->COPDList, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { COPDListClick(index); }); });
    m_ui->COPDList->installEventFilter(this);
    if (QLineEdit* field = m_ui->COPDList->lineEdit()) field->installEventFilter(this);

    // toggled, not clicked: a state set from code is stored too (start-up and the commands set
    // theirs with the signals blocked).
    connect(m_ui->CunuseDT05, &QCheckBox::toggled, this, [this] { guarded([this] { CunuseDT05Click(); }); });
    connect(m_ui->CnoC1, &QCheckBox::toggled, this, [this] { guarded([this] { CnoC1Click(); }); });
}

bool TFindex::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == m_ui->COPDList || watched == m_ui->COPDList->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([this] { COPDListKeyPress('\r'); });
            // The box's own handling of Enter would select and activate a matching entry,
            // changing the typed text and running the choice handler as well.
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn && watched == m_ui->CmonthList &&
        m_ui->CmonthList->selectedItems().isEmpty()) {
        // Qt's view makes the first label current as the focus arrives, so Down would go to the
        // second; a list box with nothing selected selects its first. Undo that once it is done.
        QMetaObject::invokeMethod(
            m_ui->CmonthList,
            [list = m_ui->CmonthList] {
                if (list->selectedItems().isEmpty())
                    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

int TFindex::selectedRow() const {
    const QModelIndexList rows = m_ui->Clist->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

namespace {

// The input box as the condition commands see it.
class ConditionInputBox : public ConditionPrompt {
  public:
    explicit ConditionInputBox(QWidget* parent) : m_parent(parent) {}
    QByteArray ask(const QByteArray& caption, const QByteArray& prompt, const QByteArray& def) override {
        return gui::InputBox::ask(m_parent, caption, prompt, def);
    }

  private:
    QWidget* m_parent;
};

// CunuseDT05 and CnoC1 as the option commands see them.
class OptionCheckBoxes : public OptionBoxes {
  public:
    OptionCheckBoxes(QCheckBox* unuseDT05, QCheckBox* noC1) : m_unuseDT05(unuseDT05), m_noC1(noC1) {}
    bool ticked(CountOption option) const override { return box(option)->isChecked(); }
    void show(CountOption option, bool ticked) override {
        const QSignalBlocker quiet(box(option));
        box(option)->setChecked(ticked);
    }

  private:
    QCheckBox* box(CountOption option) const {
        return option == CountOption::UnuseDT05 ? m_unuseDT05 : m_noC1;
    }
    QCheckBox* m_unuseDT05;
    QCheckBox* m_noC1;
};

} // namespace

void TFindex::CaddClick() {
    ConditionInputBox prompt(this);
    taly::CaddClick(m_session, prompt);
}

void TFindex::CeditClick() {
    ConditionInputBox prompt(this);
    taly::CeditClick(m_session, prompt, selectedRow());
}

void TFindex::FeditMarkClick() {
    ConditionInputBox prompt(this);
    taly::FeditMarkClick(m_session, prompt, selectedRow());
}

void TFindex::CdelClick() {
    taly::CdelClick(m_session, selectedRow());
}

// Runs inside the table's commit of the edit, where the command may not reload the table (the
// view would lose track of its editor): the row keeps its caption until the command, run once
// the commit has returned, gives it the edited codes.
QByteArray TFindex::ClistEdited(int row, const QByteArray& text) {
    QMetaObject::invokeMethod(
        this, [this, row, text] { guarded([&] { taly::ClistEdited(m_session, row, text); }); },
        Qt::QueuedConnection);
    return row >= 0 && row < m_session.table.size() ? m_session.table.caption(row) : text::upper(text);
}

namespace {

// COPDList as the department commands see it.
class DepartmentBoxAdapter : public DepartmentBox {
  public:
    DepartmentBoxAdapter(QComboBox* box, std::function<void()> showCurrent)
        : m_box(box), m_shown(box->currentText()), m_showCurrent(std::move(showCurrent)) {}
    // The session still holds the department shown, so the window selects its own.
    void showDepartment(const QByteArray&) override { m_showCurrent(); }
    void showDepartments(const QList<QByteArray>& names) override {
        {
            const QSignalBlocker quiet(m_box);
            m_box->clear();
            for (const QByteArray& name : names)
                m_box->addItem(text::fromBig5(name), name);
        }
        m_showCurrent();
    }
    void addDepartment(const QByteArray& name) override {
        const int selected = m_box->currentIndex();
        m_box->addItem(text::fromBig5(name), name);
        if (m_box->currentIndex() != selected)
            m_box->setCurrentIndex(selected); // an empty box selects what it gets
        if (m_box->currentText() != m_shown) m_box->setEditText(m_shown);
    }

  private:
    QComboBox* m_box;
    QString m_shown; // the text the box showed when the command began
    std::function<void()> m_showCurrent;
};

} // namespace

void TFindex::COPDListClick(int index) {
    QComboBox* box = m_ui->COPDList;
    // The entries hold the names as the settings file has them.
    const QVariant stored = box->itemData(index);
    QByteArray name;
    if (stored.isValid())
        name = stored.toByteArray();
    else if (const auto typed = text::toBig5(box->currentText()))
        name = *typed;
    DepartmentBoxAdapter adapter(box, [this] { selectDepartmentInBox(); });
    taly::COPDListClick(m_session, adapter, name);
}

void TFindex::COPDListKeyPress(char character) {
    if (character != '\r') return;
    QComboBox* box = m_ui->COPDList;
    const QString shown = box->currentText();
    const auto typed = text::toBig5(shown);
    if (!typed) {
        showError(gui::big5RefusalText(gui::firstNonBig5Character(shown)));
        return;
    }
    DepartmentBoxAdapter adapter(box, [this] { selectDepartmentInBox(); });
    taly::COPDListKeyPress(m_session, adapter, *typed);
}

void TFindex::CunuseDT05Click() {
    OptionCheckBoxes boxes(m_ui->CunuseDT05, m_ui->CnoC1);
    taly::CunuseDT05Click(m_session, boxes);
}

void TFindex::CnoC1Click() {
    OptionCheckBoxes boxes(m_ui->CunuseDT05, m_ui->CnoC1);
    taly::CnoC1Click(m_session, boxes);
}
