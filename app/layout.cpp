// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout.h"

#include "flat_tool_button.h"
#include "group_box.h"
#include "pictures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kpw {

namespace {

using C = ControlSpec;
// Colours keep red in the lowest byte and blue in the third, the order toQColor() unpacks, so
// 0x0000FF is red, not blue.
constexpr Color Black = 0x000000;

// The raw frame view shows a fixed-width font, so the characters of the frame stand at fixed
// places and 72 of any kind fit in its 435 pixels (9 px Liberation Mono: 388 px; 10 px: 432 px,
// one character more than the edit shows).
constexpr int RamkaFontPx = 9;
// Only rows flagged C::FixedPitch use this family; the others get Arial from designedFont().
constexpr char FixedPitchFamily[] = "Liberation Mono";

// A channel field: a read-only edit with centred bold text, 22 pixels high.
constexpr ControlSpec channel(const char* name, const char* parent, Quantity quantity, int n,
                              int left, int top, int width, int tab, Color background) {
    // Height 22, font size 11 and black text are the same for every channel field, so a table row
    // gives only what differs. The flags keep their default; read-only, centring and bold follow
    // from the kind ChannelEdit, in create() and designedFont().
    ControlSpec spec{name, C::ChannelEdit, parent,    "", left, top, width, 22, tab,
                     11,   Black,          background};
    // These two indexes decide where buildControls() files the field:
    // ui.channels[quantity][channel]. The channel counts from 0, so etdK1 with Q::Tl and 0 is the
    // K1 field of that quantity.
    spec.quantity = int(quantity);
    spec.channel = n;
    return spec;
}

using Q = Quantity;

// clang-format off
const ControlSpec Controls[] = {
    // name            kind          parent        caption                       left top  w    h   tab font text      back      flags
    {"Zamknij",        C::Button,    nullptr,      "Zamknij",                    688, 432, 119, 41, 0, 13, Black},
    {"Image1",         C::Picture,   nullptr,      nullptr,                      496, 432, 188, 40},
    {"GroupBox1",      C::GroupBox,  nullptr,      "Status połączenia",          311,   8, 153, 114, 1, 13, Black},
    {"GroupBox2",      C::GroupBox,  nullptr,      "Konfiguracja połączenia",     16,   8, 278, 200, 2, 13},
    {"GroupBox3",      C::GroupBox,  nullptr,      "Nastawy temperatury",          16, 225, 278, 248, 3, 13, Black},
    {"GroupBox4",      C::GroupBox,  nullptr,      "Odczyt temperatury [°C]",     311, 225, 153, 248, 4, 13, Black, C::NoColor, C::AnchorChildrenBottom},
    {"GroupBox5",      C::GroupBox,  nullptr,      "Przekaźniki",                 479,   8, 328, 394, 5, 13, Black},
    {"GroupBox9",      C::GroupBox,  nullptr,      "Sprawdzaj co:",               312, 128, 152,  81, 6, 13, Black},
    {"GroupBox12",     C::GroupBox,  nullptr,      "Ramka danych",                 16, 208, 448,  40, 7, 0, C::NoColor, C::NoColor, C::Hidden},

    {"Polacz",         C::Button,    "GroupBox1",  "Połącz",                       15,  56, 120,  28, 0, 13, Black},
    {"Status",         C::Label,     "GroupBox1",  "Rozłączono",                    8,   8, 134,  40, -1, 22, clYellow, clRed, C::Centered},

    {"Label13",        C::Label,     "GroupBox2",  "Adres IP:",                    23,  16,  55,  17, -1, 13, Black},
    {"Label14",        C::Label,     "GroupBox2",  "Port:",                        49,  63,  29,  17, -1, 13, Black},
    {"Label15",        C::Label,     "GroupBox2",  "Nr seryjny:",                  14, 112,  64,  17, -1, 13, Black},
    {"EDIT_IP",        C::Edit,      "GroupBox2",  "",                             88,   9, 168,  24, 0, 13, C::NoColor, clSilver},
    {"Edit_Port",      C::Edit,      "GroupBox2",  "",                             88,  56, 168,  24, 1, 13, C::NoColor, clSilver},
    {"Edit_SN",        C::Edit,      "GroupBox2",  "",                             88, 102, 168,  24, 2, 13, C::NoColor, clSilver},
    {"Sprawdz",        C::Button,    "GroupBox2",  "Sprawdź",                     150, 142, 109,  32, 3, 13},

    {"GroupBox10",     C::GroupBox,  "GroupBox3",  "Dolna (TL) [°C]",              14,  23, 112, 196, 0, 13, Black, C::NoColor, C::AnchorChildrenBottom},
    {"GroupBox11",     C::GroupBox,  "GroupBox3",  "Górna (TH) [°C]",             142,  23, 117, 196, 1, 13, Black, C::NoColor, C::AnchorChildrenBottom},

    {"Label16",        C::Label,     "GroupBox10", "K1:",                          14,  34,  21,  17, -1, 13, Black},
    {"Label17",        C::Label,     "GroupBox10", "K2:",                          14,  64,  21,  17, -1, 13, Black},
    {"Label18",        C::Label,     "GroupBox10", "K3:",                          14,  92,  21,  17, -1, 13, Black},
    {"Label19",        C::Label,     "GroupBox10", "K4:",                          14, 120,  21,  17, -1, 13, Black},
    {"Label20",        C::Label,     "GroupBox10", "K5:",                          14, 148,  21,  17, -1, 13, Black},
    channel("etdK1",   "GroupBox10",  Q::Tl,       0,  43,  29, 49, 4, ThresholdBlue),
    channel("etdK2",   "GroupBox10",  Q::Tl,       1,  43,  59, 49, 1, ThresholdBlue),
    channel("etdK3",   "GroupBox10",  Q::Tl,       2,  43,  87, 49, 2, ThresholdBlue),
    channel("etdk4",   "GroupBox10",  Q::Tl,       3,  43, 115, 49, 3, ThresholdBlue),
    channel("etdK5",   "GroupBox10",  Q::Tl,       4,  43, 143, 49, 0, ThresholdBlue),

    {"Label25",        C::Label,     "GroupBox11", "K1:",                          14,  34,  21,  17, -1, 13, Black},
    {"Label24",        C::Label,     "GroupBox11", "K2:",                          14,  64,  21,  17, -1, 13, Black},
    {"Label23",        C::Label,     "GroupBox11", "K3:",                          14,  92,  21,  17, -1, 13, Black},
    {"Label22",        C::Label,     "GroupBox11", "K4:",                          14, 120,  21,  17, -1, 13, Black},
    {"Label21",        C::Label,     "GroupBox11", "K5:",                          14, 148,  21,  17, -1, 13, Black},
    channel("etgK1",   "GroupBox11",  Q::Th,       0,  43,  29, 49, 0, ThresholdBlue),
    channel("etgK2",   "GroupBox11",  Q::Th,       1,  43,  59, 49, 1, ThresholdBlue),
    channel("etgK3",   "GroupBox11",  Q::Th,       2,  43,  87, 49, 2, ThresholdBlue),
    channel("etgK4",   "GroupBox11",  Q::Th,       3,  43, 115, 49, 3, ThresholdBlue),
    channel("etgK5",   "GroupBox11",  Q::Th,       4,  43, 143, 49, 4, ThresholdBlue),

    {"Label30",        C::Label,     "GroupBox4",  "K1:",                          38,  72,  21,  17, -1, 13, Black},
    {"Label29",        C::Label,     "GroupBox4",  "K2:",                          38, 102,  21,  17, -1, 13, Black},
    {"Label28",        C::Label,     "GroupBox4",  "K3:",                          38, 130,  21,  17, -1, 13, Black},
    {"Label27",        C::Label,     "GroupBox4",  "K4:",                          38, 158,  21,  17, -1, 13, Black},
    {"Label26",        C::Label,     "GroupBox4",  "K5:",                          38, 186,  21,  17, -1, 13, Black},
    channel("eotK1",   "GroupBox4",   Q::Measured, 0,  62,  69, 49, 0, clLime),
    channel("eotK2",   "GroupBox4",   Q::Measured, 1,  62,  99, 49, 1, clLime),
    channel("eotK3",   "GroupBox4",   Q::Measured, 2,  62, 128, 49, 2, clLime),
    channel("eotK4",   "GroupBox4",   Q::Measured, 3,  62, 155, 49, 3, clLime),
    channel("eotK5",   "GroupBox4",   Q::Measured, 4,  62, 183, 49, 4, clLime),

    {"GroupBox6",      C::GroupBox,  "GroupBox5",  "Tryby pracy",                  14,  16, 168, 172, 0, 13, Black},
    {"GroupBox7",      C::GroupBox,  "GroupBox5",  "Rodzaj czujnika",             198,  16, 112, 172, 1, 13, Black},
    {"GroupBox8",      C::GroupBox,  "GroupBox5",  "Stan przekaźników",            14, 196, 168, 168, 2, 13, Black},
    {"GroupBox13",     C::GroupBox,  "GroupBox5",  "Historia",                    199, 196, 111, 168, 3, 13, Black},

    {"Label1",         C::Label,     "GroupBox6",  "Kanał A (K1):",                14,  12,  79,  17, -1, 13, Black},
    {"Label2",         C::Label,     "GroupBox6",  "Kanał B (K2):",                14,  40,  79,  17, -1, 13, Black},
    {"Label3",         C::Label,     "GroupBox6",  "Kanał C (K3):",                14,  68,  79,  17, -1, 13, Black},
    {"Label4",         C::Label,     "GroupBox6",  "Kanał D (K4):",                14,  96,  79,  17, -1, 13, Black},
    {"Label5",         C::Label,     "GroupBox6",  "Kanał E (K5):",                14, 124,  79,  17, -1, 13, Black},
    channel("etpK1",   "GroupBox6",   Q::Mode,     0,  97,  10, 49, 0, clSilver),
    channel("etpK2",   "GroupBox6",   Q::Mode,     1,  97,  40, 49, 1, clSilver),
    channel("etpK3",   "GroupBox6",   Q::Mode,     2,  97,  68, 49, 2, clSilver),
    channel("etpK4",   "GroupBox6",   Q::Mode,     3,  97,  96, 49, 3, clSilver),
    channel("etpK5",   "GroupBox6",   Q::Mode,     4,  97, 124, 49, 4, clSilver),

    channel("erczK1",  "GroupBox7",   Q::Sensor,   0,  22,  12, 65, 0, clSilver),
    channel("erczK2",  "GroupBox7",   Q::Sensor,   1,  22,  42, 65, 1, clSilver),
    channel("erczK3",  "GroupBox7",   Q::Sensor,   2,  22,  70, 64, 2, clSilver),
    channel("erczK4",  "GroupBox7",   Q::Sensor,   3,  22,  98, 65, 3, clSilver),
    channel("erczK5",  "GroupBox7",   Q::Sensor,   4,  22, 126, 64, 4, clSilver),

    {"Label6",         C::Label,     "GroupBox8",  "Kanał A (K1):",                14,  12,  79,  17, -1, 13, Black},
    {"Label7",         C::Label,     "GroupBox8",  "Kanał B (K2):",                14,  40,  79,  17, -1, 13, Black},
    {"Label8",         C::Label,     "GroupBox8",  "Kanał C (K3):",                14,  68,  79,  17, -1, 13, Black},
    {"Label9",         C::Label,     "GroupBox8",  "Kanał D (K4):",                14,  96,  79,  17, -1, 13, Black},
    {"Label10",        C::Label,     "GroupBox8",  "Kanał E (K5):",                14, 124,  79,  17, -1, 13, Black},
    channel("espK1",   "GroupBox8",   Q::Relay,    0,  97,  10, 49, 0, clSilver),
    channel("espK2",   "GroupBox8",   Q::Relay,    1,  97,  40, 49, 1, clSilver),
    channel("espK3",   "GroupBox8",   Q::Relay,    2,  97,  68, 49, 2, clSilver),
    channel("espK4",   "GroupBox8",   Q::Relay,    3,  97,  96, 49, 3, clSilver),
    channel("espK5",   "GroupBox8",   Q::Relay,    4,  97, 124, 49, 4, clSilver),

    {"LogT",           C::ToolButton, "GroupBox13", "Alarmy",                       6,  60,  96,  28, -1, 13, clSilver, clGreen},
    {"SpeedButton1",   C::ToolButton, "GroupBox13", "Dane   ",                      5, 113,  96,  28, -1, 13, Black},
    {"Alarm",          C::Picture,   "GroupBox13", nullptr,                        37,  12,  33,  33, -1, 0, C::NoColor, C::NoColor, C::Hidden},

    {"CheckBox1",      C::CheckBox,  "GroupBox9",  nullptr,                        14,  15,  18,  17, 1},
    {"czas",           C::SpinBox,   "GroupBox9",  nullptr,                        46,   8,  41,  24, 0},
    {"Label12",        C::Label,     "GroupBox9",  "[min]",                        94,  15,  30,  17, -1, 13, Black},
    {"Dioda",          C::Picture,   "GroupBox9",  nullptr,                        61,  40,  22,  22, -1, 0, C::NoColor, C::NoColor, C::Hidden},

    {"Ramka",          C::Edit,      "GroupBox12", "",                              6,   0, 435,  21, 0, RamkaFontPx, C::NoColor, C::NoColor, C::Hidden | C::ReadOnly | C::FixedPitch},
};
// clang-format on

QFont designedFont(const ControlSpec& spec) {
    // Needs a fontPx above 0, because Qt refuses a pixel size of zero or less; applyLook() checks
    // this before calling.
    QFont font(QStringLiteral("Arial"));
    if (spec.flags & C::FixedPitch) {
        font.setFamily(QString::fromLatin1(FixedPitchFamily));
        // The style hint lets Qt choose another typewriter-like font when the named family is not
        // installed, so the characters still stand at fixed places.
        font.setStyleHint(QFont::TypeWriter);
    }
    // A size in pixels, not points, does not grow with the screen's DPI setting. The controls have
    // fixed pixel geometry, so text sized in points could outgrow them.
    font.setPixelSize(spec.fontPx);
    if (spec.kind == C::ChannelEdit) font.setBold(true);
    return font;
}

// Applies font and colours on top of what the widget already has. A fontPx of 0, as for
// GroupBox12, leaves the font alone, and C::NoColor leaves the matching palette roles alone.
void applyLook(QWidget* w, const ControlSpec& spec) {
    if (spec.fontPx > 0) w->setFont(designedFont(spec));
    QPalette palette = w->palette();
    // Each kind of widget draws its text with a different role: labels with WindowText, edits with
    // Text, buttons with ButtonText. Setting all three spares a switch on the kind.
    if (spec.textColor != C::NoColor) {
        const QColor color = toQColor(spec.textColor);
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
    }
    // The same goes for backgrounds: edits fill with Base, labels with Window, buttons with
    // Button.
    if (spec.background != C::NoColor) {
        const QColor color = toQColor(spec.background);
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Button, color);
        // A plain QLabel paints no background of its own, so without this the red of the Status
        // row would not appear. Edits and buttons paint theirs through their own style and need no
        // automatic fill.
        w->setAutoFillBackground(spec.kind == C::Label);
    }
    // palette() gave a copy, so the changes take effect only once it is set back.
    w->setPalette(palette);
}

// Builds the bare widget for one row, with the settings that belong to its kind. The parent owns
// the result. Name, geometry, font, colours and visibility are left to buildControls(), which
// applies them in the same way to all kinds.
QWidget* create(const ControlSpec& spec, QWidget* parent) {
    // Captions contain Polish letters, so they are read as UTF-8, while control names are plain
    // ASCII and are read as Latin-1. Edits, pictures, the check box and the spin box ignore the
    // caption.
    const QString caption = QString::fromUtf8(spec.caption ? spec.caption : "");
    switch (spec.kind) {
    case C::Button:
        return new QPushButton(caption, parent);
    case C::ToolButton: {
        auto* button = new FlatToolButton(parent);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(GlyphSize, GlyphSize));
        // A click leaves the keyboard focus where it was, and collectTabChain() would skip the
        // button even if its row had a tab position.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    }
    case C::Label: {
        auto* label = new QLabel(caption, parent);
        if (spec.flags & C::Centered) label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case C::Edit:
    case C::ChannelEdit: {
        auto* edit = new QLineEdit(parent);
        // A channel field is read-only and centred whatever its flags say. A plain edit becomes
        // read-only only through C::ReadOnly, as Ramka does.
        if (spec.kind == C::ChannelEdit) {
            edit->setReadOnly(true);
            edit->setAlignment(Qt::AlignCenter);
        }
        if (spec.flags & C::ReadOnly) edit->setReadOnly(true);
        return edit;
    }
    case C::GroupBox:
        return new GroupBox(caption, parent, spec.flags & C::AnchorChildrenBottom);
    case C::Picture: {
        auto* picture = new QLabel(parent);
        // QLabel centres its content vertically by default; this pins a picture to the label's top
        // left corner, so its place matches the left and top given in the table.
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return picture;
    }
    case C::CheckBox:
        return new QCheckBox(parent);
    case C::SpinBox: {
        auto* spin = new QSpinBox(parent);
        // The box clamps to this range: setting 75 would store 60, and 0 would store 1. The range
        // comes before the value because a value is clamped against the range in force when it is
        // set.
        spin->setRange(1, 60);
        spin->setValue(1);
        return spin;
    }
    }
    // Reached only for a kind without a case above. buildControls() uses the result at once, so a
    // new kind needs its own case here.
    return nullptr;
}

// The keyboard focus runs through each container's children by their tab positions, into a
// group box before going on to the next sibling.
void collectTabChain(QWidget* container, const std::map<QWidget*, int>& tabs,
                     std::vector<QWidget*>& chain) {
    // Pairs of tab position and widget for this container's direct children. Those without an
    // entry in tabs are left out, and so are children that are not widgets: their cast gives null,
    // which is never a key.
    std::vector<std::pair<int, QWidget*>> ordered;
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        const auto it = tabs.find(w);
        if (it != tabs.end()) ordered.emplace_back(it->second, w);
    }
    // Children come in creation order, which is table order, and the stable sort keeps that order
    // for equal positions. In GroupBox10 the positions 4, 1, 2, 3, 0 of etdK1 to etdK5 make the
    // focus run K5, K2, K3, K4, K1.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tab, w] : ordered) {
        // A group box adds no entry for itself, only its contents. The descent goes through
        // client() because buildControls() makes that widget, not the box, the parent of the
        // controls inside.
        if (auto* box = qobject_cast<GroupBox*>(w))
            collectTabChain(box->client(), tabs, chain);
        else if (w->focusPolicy() != Qt::NoFocus)
            chain.push_back(w);
    }
}

// Hands a built control to its typed member; a control missing from the table, or of another
// kind there, stops the window from starting.
struct Bind {
    // Refers to the map without copying it, so a Bind must not outlive the map in buildControls().
    const std::map<QString, QWidget*>& byName;

    // T is deduced from the member, so the member's declared type is also the type demanded of the
    // control.
    template <typename T> void operator()(T*& member, const char* name) const {
        const auto it = byName.find(QString::fromLatin1(name));
        // qobject_cast gives null for a widget of another class, so a missing name and a wrong
        // kind meet in the one check below. With T as QLabel and the name "Status", the message
        // reads "main window: no control Status of kind QLabel in the table".
        member = it == byName.end() ? nullptr : qobject_cast<T*>(it->second);
        if (!member)
            throw std::logic_error(std::string("main window: no control ") + name + " of kind " +
                                   T::staticMetaObject.className() + " in the table");
    }
};

} // namespace

// The span is a view of the static table, so it copies nothing and stays valid for the whole run.
std::span<const ControlSpec> mainWindowControls() {
    return Controls;
}

// Unpacks from the lowest byte up: 0x00FFFF gives red 255, green 255, blue 0, which is yellow.
// Bits above the third byte are ignored.
QColor toQColor(Color color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The inverse of toQColor(): red 255, green 255, blue 0 packs to 0x00FFFF. Alpha is dropped.
Color fromQColor(const QColor& color) {
    return Color(color.red()) | (Color(color.green()) << 8) | (Color(color.blue()) << 16);
}

// Turns the table into widgets in three passes: create and place each row, chain the keyboard
// focus, then hand the controls to typed members and check that none is missing. Any mismatch
// between table and members throws std::logic_error, so a returned Form1Controls has no null among
// the members bound here or the channel fields. The widgets belong to their Qt parents under
// client; the result only points to them.
Form1Controls buildControls(QWidget* client, std::span<const ControlSpec> table) {
    std::map<QString, QWidget*> byName;
    std::map<QWidget*, int> tabs;
    Form1Controls ui;
    for (const ControlSpec& spec : table) {
        QWidget* parent = client;
        if (spec.parent) {
            // A group box must stand in the table before the controls placed in it, since byName
            // knows only the rows already built. An unknown or later name gives a null entry,
            // which fails the cast just as a parent of another kind does.
            auto* box = qobject_cast<GroupBox*>(byName[QString::fromLatin1(spec.parent)]);
            if (!box)
                throw std::logic_error(std::string("main window: control ") + spec.name +
                                       " placed in " + spec.parent + ", which is no group box");
            // Positions of nested controls therefore count from the box's client widget, not from
            // the window: Polacz at 15, 56 lies inside GroupBox1.
            parent = box->client();
        }
        QWidget* w = create(spec, parent);
        w->setObjectName(QString::fromLatin1(spec.name));
        w->setGeometry(spec.left, spec.top, spec.width, spec.height);
        // QWidget has no setHeight(); this is GroupBox's own. It runs before any table row is
        // placed in the box.
        if (auto* box = qobject_cast<GroupBox*>(w)) box->setHeight(spec.height);
        applyLook(w, spec);
        // An explicitly hidden widget stays hidden when its parent is shown. Ramka and its
        // GroupBox12 both carry the flag, so both must be made visible before the frame can be
        // seen.
        if (spec.flags & C::Hidden) w->setVisible(false);
        // Rows with tab -1, such as most labels and the tool buttons, get no entry and so stay out
        // of the focus chain.
        if (spec.tab >= 0) tabs[w] = spec.tab;
        byName[w->objectName()] = w;
        // Only rows made by channel() set a quantity, and they are always ChannelEdit, which
        // create() builds as a QLineEdit; the static_cast relies on that. at() throws
        // std::out_of_range for an index outside the array. Two rows with the same indexes would
        // leave only the later one here.
        if (spec.quantity >= 0)
            ui.channels.at(size_t(spec.quantity)).at(size_t(spec.channel)) =
                static_cast<QLineEdit*>(w);
    }
    std::vector<QWidget*> chain;
    // Has to wait until all rows are built, because tab positions do not follow table order. The
    // chain starts with Zamknij, then Polacz in GroupBox1, then EDIT_IP, Edit_Port, Edit_SN and
    // Sprawdz in GroupBox2.
    collectTabChain(client, tabs, chain);
    // setTabOrder() links two widgets at a time, so neighbours are joined from the front. A chain
    // of none or one needs no link and skips the loop.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    const Bind bind{byName};
    // The names must match the table exactly, including case. Fixed captions such as Label13 are
    // not bound here; they can still be found by object name. A control added to both table and
    // struct also needs a line here, or its member is never set.
    bind(ui.Zamknij, "Zamknij");
    bind(ui.Image1, "Image1");
    bind(ui.GroupBox1, "GroupBox1");
    bind(ui.GroupBox2, "GroupBox2");
    bind(ui.GroupBox3, "GroupBox3");
    bind(ui.GroupBox4, "GroupBox4");
    bind(ui.GroupBox5, "GroupBox5");
    bind(ui.GroupBox6, "GroupBox6");
    bind(ui.GroupBox7, "GroupBox7");
    bind(ui.GroupBox8, "GroupBox8");
    bind(ui.GroupBox9, "GroupBox9");
    bind(ui.GroupBox10, "GroupBox10");
    bind(ui.GroupBox11, "GroupBox11");
    bind(ui.GroupBox12, "GroupBox12");
    bind(ui.GroupBox13, "GroupBox13");
    bind(ui.Polacz, "Polacz");
    bind(ui.Status, "Status");
    bind(ui.EDIT_IP, "EDIT_IP");
    bind(ui.Edit_Port, "Edit_Port");
    bind(ui.Edit_SN, "Edit_SN");
    bind(ui.Sprawdz, "Sprawdz");
    bind(ui.LogT, "LogT");
    bind(ui.SpeedButton1, "SpeedButton1");
    bind(ui.Alarm, "Alarm");
    bind(ui.CheckBox1, "CheckBox1");
    bind(ui.czas, "czas");
    bind(ui.Dioda, "Dioda");
    bind(ui.Ramka, "Ramka");
    // at() above catches an index that is too large; this catches a row that was left out.
    // Channels are reported from 1: a gap at q = 2, n = 0 reads "quantity 2, K1".
    for (size_t q = 0; q < ui.channels.size(); ++q)
        for (size_t n = 0; n < ui.channels[q].size(); ++n)
            if (!ui.channels[q][n])
                throw std::logic_error("main window: no channel field for quantity " +
                                       std::to_string(q) + ", K" + std::to_string(n + 1));
    return ui;
}

} // namespace kpw
