// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "field.h"

#include <QColor>
#include <QString>

#include <array>
#include <span>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;

namespace kpw {

class GroupBox;

// One control of the main window as designed: place and size relative to its parent's client
// area, look, tab position among its siblings.
struct ControlSpec {
    enum Kind {
        Button,
        ToolButton,
        Label,
        Edit,
        ChannelEdit,
        GroupBox,
        Picture,
        CheckBox,
        SpinBox
    };
    enum Flag : unsigned {
        None = 0,
        Hidden = 1,
        ReadOnly = 2,
        Centered = 4,
        AnchorChildrenBottom = 8, // a group box whose fields keep their distance to its bottom
        FixedPitch = 16,          // the font is a fixed-width one instead of Arial
    };
    static constexpr Color NoColor = 0xFFFFFFFFu;

    const char* name;
    Kind kind;
    const char* parent; // nullptr: the window's client area
    const char* caption;
    int left, top, width, height;
    int tab = -1;               // -1: not in the tab order
    int fontPx = 0;             // 0: inherited
    Color textColor = NoColor;  // NoColor: default
    Color background = NoColor; // NoColor: default
    unsigned flags = None;
    // A channel field's place in the grid of thirty; -1 for every other control.
    int quantity = -1;
    int channel = -1;
};

// The main window's controls, reached by their designed names; buildControls fills them from
// the one table of controls.
struct Form1Controls {
    QPushButton* Zamknij = nullptr;
    QLabel* Image1 = nullptr;
    GroupBox* GroupBox1 = nullptr;
    GroupBox* GroupBox2 = nullptr;
    GroupBox* GroupBox3 = nullptr;
    GroupBox* GroupBox4 = nullptr;
    GroupBox* GroupBox5 = nullptr;
    GroupBox* GroupBox6 = nullptr;
    GroupBox* GroupBox7 = nullptr;
    GroupBox* GroupBox8 = nullptr;
    GroupBox* GroupBox9 = nullptr;
    GroupBox* GroupBox10 = nullptr;
    GroupBox* GroupBox11 = nullptr;
    GroupBox* GroupBox12 = nullptr;
    GroupBox* GroupBox13 = nullptr;
    QPushButton* Polacz = nullptr;
    QLabel* Status = nullptr;
    QLineEdit* EDIT_IP = nullptr;
    QLineEdit* Edit_Port = nullptr;
    QLineEdit* Edit_SN = nullptr;
    QPushButton* Sprawdz = nullptr;
    QToolButton* LogT = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* Alarm = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSpinBox* czas = nullptr;
    QLabel* Dioda = nullptr;
    QLineEdit* Ramka = nullptr;
    // The thirty channel fields: [Quantity][channel], channel 0 = K1.
    std::array<std::array<QLineEdit*, ChannelCount>, QuantityCount> channels{};

    QLineEdit* channel(Quantity quantity, int n) const {
        return channels[size_t(quantity)][size_t(n)];
    }
};

// The designed controls of the main window, parents before children.
std::span<const ControlSpec> mainWindowControls();

// Builds the controls of a table into the client area, sets the tab order and returns them.
// A control that the window needs and the table lacks, or has of another kind, throws
// std::logic_error naming it: the window cannot start without it.
Form1Controls buildControls(QWidget* client,
                            std::span<const ControlSpec> table = mainWindowControls());

QColor toQColor(Color color);
Color fromQColor(const QColor& color);

} // namespace kpw
