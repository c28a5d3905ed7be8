#pragma once

#include "field.h"

#include <QColor>
#include <QString>

class QWidget;

namespace kpw {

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
};

// The designed controls of the main window, parents before children.
const ControlSpec* MainWindowControls(int* count);

// Builds the controls into the client area and sets the tab order; returns nothing, the
// controls are found by objectName.
void BuildControls(QWidget* client);

QColor ToQColor(Color color);
Color FromQColor(const QColor& color);

} // namespace kpw
