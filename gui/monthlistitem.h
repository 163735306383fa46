#pragma once

#include "core/text.h"
#include "locate/monthhistory.h"

#include <QListWidget>
#include <QListWidgetItem>

namespace taly::gui {

// An entry of the month history list. The list keeps its entries sorted ascending without
// regard to ASCII letter case, comparing the Big5 labels as the settings file holds them.
class MonthListItem : public QListWidgetItem {
  public:
    static constexpr int LabelRole = Qt::UserRole + 1;

    explicit MonthListItem(const QByteArray& label)
        : QListWidgetItem(text::fromBig5(label), nullptr, UserType) {
        setData(LabelRole, label);
    }
    QByteArray label() const { return data(LabelRole).toByteArray(); }

    bool operator<(const QListWidgetItem& other) const override {
        return monthLabelLess(label(), other.data(LabelRole).toByteArray());
    }
};

// CmonthList as the month history sees it.
class MonthListView : public MonthList {
  public:
    explicit MonthListView(QListWidget* list) : m_list(list) {}
    QList<QByteArray> labels() const override {
        QList<QByteArray> all;
        for (int i = 0; i < m_list->count(); ++i)
            all.append(m_list->item(i)->data(MonthListItem::LabelRole).toByteArray());
        return all;
    }
    void add(const QByteArray& label) override { m_list->addItem(new MonthListItem(label)); }
    void scrollToEnd() override { m_list->scrollToBottom(); }
    void clear() override { m_list->clear(); }

  private:
    QListWidget* m_list;
};

} // namespace taly::gui
