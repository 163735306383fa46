#include "gui/tfindex.h"

#include "core/settings.h"
#include "core/settingskeys.h"
#include "gui/inputbox.h"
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

namespace {
const char kCodesPromptAdd[] = "請輸入代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C";
const char kCodesPromptEdit[] = "請編輯代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C";
} // namespace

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

    // toggled, not clicked: the handlers also run when the state is set from code.
    connect(m_ui->CunuseDT05, &QCheckBox::toggled, this, [this] { fired([this] { CunuseDT05Click(); }); });
    connect(m_ui->CnoC1, &QCheckBox::toggled, this, [this] { fired([this] { CnoC1Click(); }); });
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

void TFindex::CaddClick() {
    const QByteArray typed =
        text::trimmed(gui::InputBox::ask(this, big5("輸入代碼"), big5(kCodesPromptAdd), QByteArray()));
    if (typed.isEmpty()) return;
    m_session.table.append({text::upper(typed), QByteArray(), "0", "0%"});
    SaveConditions();
}

// Cancel gives back the row's codes, which are then saved again like an unchanged edit.
void TFindex::CeditClick() {
    const int row = selectedRow();
    if (row < 0) return;
    const QByteArray typed = text::trimmed(
        gui::InputBox::ask(this, big5("編輯代碼"), big5(kCodesPromptEdit), m_session.table.caption(row)));
    if (typed.isEmpty()) return;
    m_session.table.setCaption(row, text::upper(typed));
    SaveConditions();
}

// Only the note is written; the conditions are not saved again.
void TFindex::FeditMarkClick() {
    const int row = selectedRow();
    if (row < 0) return;
    const QByteArray note = text::trimmed(
        gui::InputBox::ask(this, big5("編輯註解"), big5("請輸入容易了解的註解"), m_session.table.note(row)));
    m_session.table.setNote(row, note);
    IniFile(m_session.settingsFile())
        .writeString(Conditions::markSection(m_session.department), text::decimal(row), note);
}

void TFindex::CdelClick() {
    const int row = selectedRow();
    if (row < 0) return;
    m_session.table.removeAt(row);
    SaveConditions();
}

// Runs inside the table's commit of the edit: the edited row shows the upper-cased text as
// typed, the other rows the captions that the save rebuilt.
QByteArray TFindex::ClistEdited(int row, const QByteArray& text) {
    const QByteArray codes = text::upper(text);
    if (row < 0 || row >= m_session.table.size()) return codes;
    m_session.table.setCaption(row, codes);
    guardedLater([this] { SaveConditions(); });
    return codes;
}

namespace {

// COPDList as the department commands see it.
class DepartmentBoxAdapter : public DepartmentBox {
  public:
    DepartmentBoxAdapter(QComboBox* box, std::function<void()> showCurrent)
        : m_box(box), m_shown(box->currentText()), m_showCurrent(std::move(showCurrent)) {}
    // The session still holds the department shown, so the window selects its own.
    void showDepartment(const QByteArray&) override { m_showCurrent(); }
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
    IniFile(m_session.settingsFile()).writeBool(kOptionSection, kUnuseDT05Key, m_ui->CunuseDT05->isChecked());
}

void TFindex::CnoC1Click() {
    IniFile(m_session.settingsFile()).writeBool(kOptionSection, kNoC1Key, m_ui->CnoC1->isChecked());
}
