#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace taly::gui {

// A label that works like a link: a left click on it emits clicked().
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  Q_SIGNALS:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT clicked();
        QLabel::mouseReleaseEvent(e);
    }
};

} // namespace taly::gui
