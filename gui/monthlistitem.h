#pragma once

#include "core/text.h"

#include <QListWidgetItem>

namespace taly::gui {

// An entry of the month history list. The list keeps its entries sorted ascending without
// regard to ASCII letter case, comparing the Big5 labels as the settings file holds them.
class MonthListItem : public QListWidgetItem {
public:
    static constexpr int LabelRole = Qt::UserRole + 1;

    explicit MonthListItem(const QByteArray& label) : QListWidgetItem(text::fromBig5(label), nullptr, UserType) {
        setData(LabelRole, label);
    }
    QByteArray label() const { return data(LabelRole).toByteArray(); }

    bool operator<(const QListWidgetItem& other) const override {
        return text::compareIgnoreCase(label(), other.data(LabelRole).toByteArray()) < 0;
    }
};

} // namespace taly::gui
