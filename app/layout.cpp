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
#include <vector>

namespace kpw {

namespace {

using C = ControlSpec;
constexpr Color Black = 0x000000;

// The raw frame view shows a fixed-width font, so the characters of the frame stand at fixed
// places and 72 of any kind fit in its 435 pixels (9 px Liberation Mono: 388 px; 10 px: 432 px,
// one character more than the edit shows).
constexpr int RamkaFontPx = 9;
constexpr char FixedPitchFamily[] = "Liberation Mono";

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
    {"etdK1",          C::ChannelEdit, "GroupBox10", "",                           43,  29,  49,  22, 4, 11, Black, ThresholdBlue},
    {"etdK2",          C::ChannelEdit, "GroupBox10", "",                           43,  59,  49,  22, 1, 11, Black, ThresholdBlue},
    {"etdK3",          C::ChannelEdit, "GroupBox10", "",                           43,  87,  49,  22, 2, 11, Black, ThresholdBlue},
    {"etdk4",          C::ChannelEdit, "GroupBox10", "",                           43, 115,  49,  22, 3, 11, Black, ThresholdBlue},
    {"etdK5",          C::ChannelEdit, "GroupBox10", "",                           43, 143,  49,  22, 0, 11, Black, ThresholdBlue},

    {"Label25",        C::Label,     "GroupBox11", "K1:",                          14,  34,  21,  17, -1, 13, Black},
    {"Label24",        C::Label,     "GroupBox11", "K2:",                          14,  64,  21,  17, -1, 13, Black},
    {"Label23",        C::Label,     "GroupBox11", "K3:",                          14,  92,  21,  17, -1, 13, Black},
    {"Label22",        C::Label,     "GroupBox11", "K4:",                          14, 120,  21,  17, -1, 13, Black},
    {"Label21",        C::Label,     "GroupBox11", "K5:",                          14, 148,  21,  17, -1, 13, Black},
    {"etgK1",          C::ChannelEdit, "GroupBox11", "",                           43,  29,  49,  22, 0, 11, Black, ThresholdBlue},
    {"etgK2",          C::ChannelEdit, "GroupBox11", "",                           43,  59,  49,  22, 1, 11, Black, ThresholdBlue},
    {"etgK3",          C::ChannelEdit, "GroupBox11", "",                           43,  87,  49,  22, 2, 11, Black, ThresholdBlue},
    {"etgK4",          C::ChannelEdit, "GroupBox11", "",                           43, 115,  49,  22, 3, 11, Black, ThresholdBlue},
    {"etgK5",          C::ChannelEdit, "GroupBox11", "",                           43, 143,  49,  22, 4, 11, Black, ThresholdBlue},

    {"Label30",        C::Label,     "GroupBox4",  "K1:",                          38,  72,  21,  17, -1, 13, Black},
    {"Label29",        C::Label,     "GroupBox4",  "K2:",                          38, 102,  21,  17, -1, 13, Black},
    {"Label28",        C::Label,     "GroupBox4",  "K3:",                          38, 130,  21,  17, -1, 13, Black},
    {"Label27",        C::Label,     "GroupBox4",  "K4:",                          38, 158,  21,  17, -1, 13, Black},
    {"Label26",        C::Label,     "GroupBox4",  "K5:",                          38, 186,  21,  17, -1, 13, Black},
    {"eotK1",          C::ChannelEdit, "GroupBox4", "",                            62,  69,  49,  22, 0, 11, Black, clLime},
    {"eotK2",          C::ChannelEdit, "GroupBox4", "",                            62,  99,  49,  22, 1, 11, Black, clLime},
    {"eotK3",          C::ChannelEdit, "GroupBox4", "",                            62, 128,  49,  22, 2, 11, Black, clLime},
    {"eotK4",          C::ChannelEdit, "GroupBox4", "",                            62, 155,  49,  22, 3, 11, Black, clLime},
    {"eotK5",          C::ChannelEdit, "GroupBox4", "",                            62, 183,  49,  22, 4, 11, Black, clLime},

    {"GroupBox6",      C::GroupBox,  "GroupBox5",  "Tryby pracy",                  14,  16, 168, 172, 0, 13, Black},
    {"GroupBox7",      C::GroupBox,  "GroupBox5",  "Rodzaj czujnika",             198,  16, 112, 172, 1, 13, Black},
    {"GroupBox8",      C::GroupBox,  "GroupBox5",  "Stan przekaźników",            14, 196, 168, 168, 2, 13, Black},
    {"GroupBox13",     C::GroupBox,  "GroupBox5",  "Historia",                    199, 196, 111, 168, 3, 13, Black},

    {"Label1",         C::Label,     "GroupBox6",  "Kanał A (K1):",                14,  12,  79,  17, -1, 13, Black},
    {"Label2",         C::Label,     "GroupBox6",  "Kanał B (K2):",                14,  40,  79,  17, -1, 13, Black},
    {"Label3",         C::Label,     "GroupBox6",  "Kanał C (K3):",                14,  68,  79,  17, -1, 13, Black},
    {"Label4",         C::Label,     "GroupBox6",  "Kanał D (K4):",                14,  96,  79,  17, -1, 13, Black},
    {"Label5",         C::Label,     "GroupBox6",  "Kanał E (K5):",                14, 124,  79,  17, -1, 13, Black},
    {"etpK1",          C::ChannelEdit, "GroupBox6", "",                            97,  10,  49,  22, 0, 11, Black, clSilver},
    {"etpK2",          C::ChannelEdit, "GroupBox6", "",                            97,  40,  49,  22, 1, 11, Black, clSilver},
    {"etpK3",          C::ChannelEdit, "GroupBox6", "",                            97,  68,  49,  22, 2, 11, Black, clSilver},
    {"etpK4",          C::ChannelEdit, "GroupBox6", "",                            97,  96,  49,  22, 3, 11, Black, clSilver},
    {"etpK5",          C::ChannelEdit, "GroupBox6", "",                            97, 124,  49,  22, 4, 11, Black, clSilver},

    {"erczK1",         C::ChannelEdit, "GroupBox7", "",                            22,  12,  65,  22, 0, 11, Black, clSilver},
    {"erczK2",         C::ChannelEdit, "GroupBox7", "",                            22,  42,  65,  22, 1, 11, Black, clSilver},
    {"erczK3",         C::ChannelEdit, "GroupBox7", "",                            22,  70,  64,  22, 2, 11, Black, clSilver},
    {"erczK4",         C::ChannelEdit, "GroupBox7", "",                            22,  98,  65,  22, 3, 11, Black, clSilver},
    {"erczK5",         C::ChannelEdit, "GroupBox7", "",                            22, 126,  64,  22, 4, 11, Black, clSilver},

    {"Label6",         C::Label,     "GroupBox8",  "Kanał A (K1):",                14,  12,  79,  17, -1, 13, Black},
    {"Label7",         C::Label,     "GroupBox8",  "Kanał B (K2):",                14,  40,  79,  17, -1, 13, Black},
    {"Label8",         C::Label,     "GroupBox8",  "Kanał C (K3):",                14,  68,  79,  17, -1, 13, Black},
    {"Label9",         C::Label,     "GroupBox8",  "Kanał D (K4):",                14,  96,  79,  17, -1, 13, Black},
    {"Label10",        C::Label,     "GroupBox8",  "Kanał E (K5):",                14, 124,  79,  17, -1, 13, Black},
    {"espK1",          C::ChannelEdit, "GroupBox8", "",                            97,  10,  49,  22, 0, 11, Black, clSilver},
    {"espK2",          C::ChannelEdit, "GroupBox8", "",                            97,  40,  49,  22, 1, 11, Black, clSilver},
    {"espK3",          C::ChannelEdit, "GroupBox8", "",                            97,  68,  49,  22, 2, 11, Black, clSilver},
    {"espK4",          C::ChannelEdit, "GroupBox8", "",                            97,  96,  49,  22, 3, 11, Black, clSilver},
    {"espK5",          C::ChannelEdit, "GroupBox8", "",                            97, 124,  49,  22, 4, 11, Black, clSilver},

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

void applyLook(QWidget* w, const ControlSpec& spec) {
    if (spec.fontPx > 0) {
        QFont font(QStringLiteral("Arial"));
        if (spec.flags & C::FixedPitch) {
            font.setFamily(QString::fromLatin1(FixedPitchFamily));
            font.setStyleHint(QFont::TypeWriter);
        }
        font.setPixelSize(spec.fontPx);
        if (spec.kind == C::ChannelEdit) font.setBold(true);
        w->setFont(font);
    }
    QPalette palette = w->palette();
    if (spec.textColor != C::NoColor) {
        const QColor color = ToQColor(spec.textColor);
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
    }
    if (spec.background != C::NoColor) {
        const QColor color = ToQColor(spec.background);
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Button, color);
        w->setAutoFillBackground(spec.kind == C::Label);
    }
    w->setPalette(palette);
}

QWidget* create(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromUtf8(spec.caption ? spec.caption : "");
    switch (spec.kind) {
    case C::Button:
        return new QPushButton(caption, parent);
    case C::ToolButton: {
        auto* button = new FlatToolButton(parent);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(GlyphSize, GlyphSize));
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
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return picture;
    }
    case C::CheckBox:
        return new QCheckBox(parent);
    case C::SpinBox: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(1, 60);
        spin->setValue(1);
        return spin;
    }
    }
    return nullptr;
}

// The keyboard focus runs through each container's children by their tab positions, into a
// group box before going on to the next sibling.
void collectTabChain(QWidget* container, const std::map<QWidget*, int>& tabs,
                     std::vector<QWidget*>& chain) {
    std::vector<std::pair<int, QWidget*>> ordered;
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        const auto it = tabs.find(w);
        if (it != tabs.end()) ordered.emplace_back(it->second, w);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tab, w] : ordered) {
        if (auto* box = qobject_cast<GroupBox*>(w))
            collectTabChain(box->client(), tabs, chain);
        else if (w->focusPolicy() != Qt::NoFocus)
            chain.push_back(w);
    }
}

} // namespace

const ControlSpec* MainWindowControls(int* count) {
    *count = int(std::size(Controls));
    return Controls;
}

QColor ToQColor(Color color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

Color FromQColor(const QColor& color) {
    return Color(color.red()) | (Color(color.green()) << 8) | (Color(color.blue()) << 16);
}

void BuildControls(QWidget* client) {
    std::map<QString, QWidget*> byName;
    std::map<QWidget*, int> tabs;
    for (const ControlSpec& spec : Controls) {
        QWidget* parent = client;
        if (spec.parent)
            parent = static_cast<GroupBox*>(byName.at(QString::fromLatin1(spec.parent)))->client();
        QWidget* w = create(spec, parent);
        w->setObjectName(QString::fromLatin1(spec.name));
        w->setGeometry(spec.left, spec.top, spec.width, spec.height);
        if (auto* box = qobject_cast<GroupBox*>(w)) box->setHeight(spec.height);
        applyLook(w, spec);
        if (spec.flags & C::Hidden) w->setVisible(false);
        if (spec.tab >= 0) tabs[w] = spec.tab;
        byName[w->objectName()] = w;
    }
    std::vector<QWidget*> chain;
    collectTabChain(client, tabs, chain);
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace kpw
