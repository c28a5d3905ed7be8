// SPDX-License-Identifier: GPL-3.0-or-later
#include "group_box.h"

#include <QResizeEvent>

namespace kpw {

// Keeps a client widget fitted inside the frame of a group box and, if asked, its children at a
// fixed distance from the bottom. Both setHeight and resizeEvent end in fitClient, so one change
// may run it twice; the second pass finds the stored height unchanged and moves nothing.
GroupBox::GroupBox(const QString& caption, QWidget* parent, bool anchorBottom)
    : QGroupBox(caption, parent), client_(new QWidget(this)), anchorBottom_(anchorBottom) {
    client_->setObjectName(QStringLiteral("client"));
}

void GroupBox::setHeight(int height) {
    resize(width(), height);
    fitClient();
}

void GroupBox::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    fitClient();
}

void GroupBox::fitClient() {
    const int newHeight = height() - FrameTop - FrameBottom;
    client_->setGeometry(FrameLeft, FrameTop, width() - FrameLeft - FrameRight, newHeight);
    // The initial -1 marks the first fit, which moves no child. Later, a box growing from 100 to
    // 120 pixels takes the client from 82 to 102, and each child widget moves down by 20.
    if (anchorBottom_ && clientHeight_ >= 0 && newHeight != clientHeight_) {
        const int delta = newHeight - clientHeight_;
        for (QObject* child : client_->children())
            if (auto* w = qobject_cast<QWidget*>(child)) w->move(w->x(), w->y() + delta);
    }
    clientHeight_ = newHeight;
}

} // namespace kpw
