// The drive list and the drive search of the main window; thin delegates to locate/.

#include "gui/monthlistitem.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "locate/drivelist.h"
#include "locate/drivesearch.h"
#include "platform/volumes.h"
#include "ui_tfindex.h"

#include <QApplication>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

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
        // The list shows the end of a long mount point; the tip shows all of it.
        item->setToolTip(text);
    }
    void setTicked(int i, bool ticked) override {
        const QSignalBlocker block(m_list);
        m_list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }

  private:
    QListWidget* m_list;
};

// The designed list is a drive letter wide, and mount points under one folder
// (/media/clinic/USB-A, /media/clinic/USB-B) differ at their end. Each item is as wide as the
// list and no wider, so the list never scrolls sideways, and its text shows its end: elided
// from the left where the ellipsis leaves room for some of it, else as much of the end as fits.
class DriveItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            s.setWidth(std::min(s.width(), view->viewport()->width()));
        return s;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QString text = opt.text;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // all but the text

        const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        QRect room = opt.rect;
        room.setLeft(check.isValid() ? check.right() + 3 : opt.rect.left() + 2);
        room.setRight(opt.rect.right() - 1);
        const QFontMetrics metrics(opt.font);
        QString shown = metrics.elidedText(text, Qt::ElideLeft, room.width());
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        if (shown != text && shown.size() <= 1) { // the ellipsis alone says nothing
            shown = text;
            align = Qt::AlignRight | Qt::AlignVCenter;
        }
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setClipRect(room);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(room, int(align) | Qt::TextSingleLine, shown);
        painter->restore();
    }
};

} // namespace

void TFindex::connectSearchCommands() {
    QListWidget* disks = m_ui->CDiskList;
    disks->setItemDelegate(new DriveItemDelegate(disks));
    disks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    disks->setResizeMode(QListView::Adjust); // laid out again when a vertical bar comes or goes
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
