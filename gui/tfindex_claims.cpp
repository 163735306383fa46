// The claim commands of the main window: open, recalculation and reopen from the month
// history. Each is a thin delegate to the core in locate/.

#include "claims/claimset10.h"
#include "gui/monthlistitem.h"
#include "gui/opendialog.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "locate/claimcommands.h"
#include "locate/monthhistory.h"
#include "ui_tfindex.h"

#include <QGuiApplication>

using namespace taly;

namespace {

// Cfile and Creset as the claim commands write them. Creset goes through the host, so that a
// busy time neither opens it early nor loses the change.
class ControlsAdapter : public ClaimControls {
  public:
    ControlsAdapter(QLineEdit* file, QWidget* reset, gui::WidgetHost& host)
        : m_file(file), m_reset(reset), m_host(host) {}
    QString fileText() const override { return m_file->text(); }
    void setFileText(const QString& text) override { m_file->setText(text); }
    void setResetEnabled(bool enabled) override { m_host.setCommandEnabled(m_reset, enabled); }

  private:
    QLineEdit* m_file;
    QWidget* m_reset;
    gui::WidgetHost& m_host;
};

} // namespace

void TFindex::connectClaimCommands() {
    connect(m_ui->Copen, &QPushButton::clicked, this, [this] { guarded([this] { CopenClick(); }); });
    connect(m_ui->Creset, &QPushButton::clicked, this, [this] { guarded([this] { CresetClick(); }); });
    // A click on a label, also on the one already selected, and a move of the selection with
    // the keyboard both reopen; a change of the current item during a mouse press is left to
    // the click that follows it.
    connect(m_ui->CmonthList, &QListWidget::itemClicked, this,
            [this] { guarded([this] { CmonthListClick(); }); });
    m_ui->CmonthList->installEventFilter(this);
    connect(m_ui->CmonthList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current && QGuiApplication::mouseButtons() == Qt::NoButton && m_ui->CmonthList->hasFocus())
            guarded([this] { CmonthListClick(); });
    });
}

CountOptions TFindex::countOptions() const {
    return {m_ui->CunuseDT05->isChecked(), m_ui->CnoC1->isChecked()};
}

void TFindex::CopenClick() {
    const QString picked = gui::OpenDialog::pick(this, kOpenDialogFilter);
    if (picked.isEmpty()) return;
    gui::MonthListView months(m_ui->CmonthList);
    ControlsAdapter controls(m_ui->Cfile, m_ui->Creset, *m_host);
    taly::CopenClick(m_session, countOptions(), *m_host, months, controls, picked);
}

void TFindex::CresetClick() {
    taly::CresetClick(m_session, countOptions(), *m_host, m_ui->Cfile->text());
}

void TFindex::CmonthListClick() {
    const QList<QListWidgetItem*> selected = m_ui->CmonthList->selectedItems();
    std::optional<QByteArray> label;
    if (!selected.isEmpty()) label = selected.first()->data(gui::MonthListItem::LabelRole).toByteArray();
    ControlsAdapter controls(m_ui->Cfile, m_ui->Creset, *m_host);
    taly::CmonthListClick(m_session, countOptions(), *m_host, controls, label);
}
