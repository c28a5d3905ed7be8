// SPDX-License-Identifier: GPL-3.0-or-later
#include "flat_tool_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <qdrawutil.h>

namespace kpw {

namespace {

constexpr int EdgeWidth = 1;
// Inside the edge the caption keeps this distance; a pressed button shifts it by PressShift.
constexpr int LabelInset = 2;
constexpr int PressShift = 1;

} // namespace

FlatToolButton::FlatToolButton(QWidget* parent) : QToolButton(parent) {}

void FlatToolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const bool down = option.state & (QStyle::State_Sunken | QStyle::State_On);

    painter.fillRect(rect(), palette().color(QPalette::Button));
    qDrawShadePanel(&painter, rect(), palette(), down, EdgeWidth);

    const int shift = down ? PressShift : 0;
    option.rect =
        rect().adjusted(LabelInset, LabelInset, -LabelInset, -LabelInset).translated(shift, shift);
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

} // namespace kpw
