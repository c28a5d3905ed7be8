// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QPalette>
#include <QPoint>
#include <QShortcut>
#include <QSize>
#include <QWidget>

namespace kpw {

// Title bar with system menu, minimise and close, and no maximise button.
inline constexpr Qt::WindowFlags SecondaryWindowFlags =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
    Qt::WindowCloseButtonHint;

// What the eight secondary windows share: a white background, a fixed client size, their
// designed place on the screen (not centred, not relative to the main window), and a life as
// long as the program's. Closing one only hides it, and an open one never keeps the program
// running after the main window has closed. Escape closes it, as it closes a dialog.
inline void prepareSecondaryWindow(QWidget* window, QPoint screenPosition, QSize clientSize) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setFixedSize(clientSize);
    window->move(screenPosition);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName(QStringLiteral("EscapeCloses"));
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

} // namespace kpw
