// SPDX-License-Identifier: GPL-3.0-or-later
#include "clickable_label.h"

#include <QMouseEvent>

namespace kpw {

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release dragged off the label is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace kpw
