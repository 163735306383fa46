// The drive list and the drive search of the main window; thin delegates to locate/.

#include "gui/monthlistitem.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "locate/drivelist.h"
#include "locate/drivesearch.h"
#include "platform/volumes.h"
#include "ui_tfindex.h"

#include <QSignalBlocker>

using namespace taly;

namespace {

// CDiskList as the core sees it. The program's own changes are made with the list's signals
// blocked, so they run no handler.
class DiskListAdapter : public DiskList {
  public:
    explicit DiskListAdapter(QListWidget* list) : m_list(list) {}
    int count() const override { return m_list->count(); }
    QString text(int i) const override { return m_list->item(i)->text(); }
    bool ticked(int i) const override { return m_list->item(i)->checkState() == Qt::Checked; }
    void clear() override {
        const QSignalBlocker block(m_list);
        m_list->clear();
    }
    void add(const QString& text) override {
        const QSignalBlocker block(m_list);
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        // The designed list fits a drive letter; a mount point often shows only in part.
        item->setToolTip(text);
    }
    void setTicked(int i, bool ticked) override {
        const QSignalBlocker block(m_list);
        m_list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }

  private:
    QListWidget* m_list;
};

} // namespace

void TFindex::connectSearchCommands() {
    connect(m_ui->Csearch, &QPushButton::clicked, this, [this] { guarded([this] { CsearchClick(); }); });
    // Only a change of an item's tick; the program's own changes come with the signals blocked.
    connect(m_ui->CDiskList, &QListWidget::itemChanged, this,
            [this] { guarded([this] { CDiskListClickCheck(); }); });
}

void TFindex::fillDiskList() {
    const platform::SystemVolumes system;
    DiskListAdapter disks(m_ui->CDiskList);
    FillDiskList(disks, m_volumes ? *m_volumes : system, IniFile(m_session.settingsFile()));
}

void TFindex::CDiskListClickCheck() {
    const DiskListAdapter disks(m_ui->CDiskList);
    taly::CDiskListClickCheck(disks, IniFile(m_session.settingsFile()));
}

void TFindex::CsearchClick() {
    const DiskListAdapter disks(m_ui->CDiskList);
    gui::MonthListView months(m_ui->CmonthList);
    taly::CsearchClick(m_session, *m_host, months, disks);
}
