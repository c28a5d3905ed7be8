// SPDX-License-Identifier: GPL-3.0-or-later
#include "help_window.h"

#include "window_look.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <array>

namespace kpw {

// One row of the table of help windows.
struct HelpWindowLayout {
    const char* objectName;
    const char* caption;
    QPoint screenPosition;
    QSize clientSize;
    bool frameless; // no border and no title bar at all
    QPoint memoPosition;
    bool memoScrollBars; // vertical and horizontal, always shown
    QPoint buttonPosition;
    bool buttonFirst; // Button1 before Memo1 in the tab order
};

namespace {

constexpr QSize MemoSize(287, 218);
// Space between the memo's frame and its text. Qt's default of 4 px is wider than the edit
// control the texts were broken for: at the designed font the longest lines then wrap.
constexpr int MemoTextMargin = 2;
constexpr QSize ButtonSize(80, 24);

// Indexed by HelpTopic.
// clang-format off
constexpr std::array<HelpWindowLayout, HelpTopicCount> Layouts = {{
    {"Form3", "Adres układu",             {688, 187}, {328, 302}, false, {17, 6}, false, {112, 232}, false},
    {"Form4", "Status połączenia",        {686, 190}, {320, 268}, false, {17, 6}, false, {112, 232}, true},
    {"Form5", "Nastawy temperatury",      {685, 190}, {320, 267}, false, {17, 6}, false, {112, 232}, false},
    {"Form6", "Odczyt temperatury",       {685, 187}, {320, 266}, false, {17, 6}, false, {120, 232}, false},
    {"Form7", "Tryby pracy przekaźników", {688, 184}, {320, 267}, false, {17, 8}, true,  {120, 232}, false},
    {"Form8", "Stan przekaźników",        {686, 184}, {320, 269}, true,  {17, 6}, false, {120, 232}, false},
    {"Form9", "Rodzaj czujnika",          {683, 184}, {320, 267}, false, {17, 6}, false, {112, 232}, false},
}};
// clang-format on

const HelpWindowLayout& layoutOf(HelpTopic topic) {
    return Layouts.at(static_cast<std::size_t>(topic));
}

Qt::WindowFlags flagsOf(HelpTopic topic) {
    return layoutOf(topic).frameless ? Qt::Window | Qt::FramelessWindowHint : SecondaryWindowFlags;
}

} // namespace

HelpWindow::HelpWindow(HelpTopic topic, QWidget* owner)
    : QWidget(owner, flagsOf(topic)), topic_(topic) {
    const HelpWindowLayout& layout = layoutOf(topic);
    setObjectName(QString::fromUtf8(layout.objectName));
    setWindowTitle(QString::fromUtf8(layout.caption));
    prepareSecondaryWindow(this, layout.screenPosition, layout.clientSize);

    // Tab follows the order of creation, so the control that comes first in the window's tab
    // order is made first. (Reordering afterwards does not work here: Qt 6.4's setTabOrder
    // leaves the chain unchanged when asked to put the window's first control after its last.)
    if (layout.buttonFirst) {
        createButton(layout);
        createMemo(layout);
    } else {
        createMemo(layout);
        createButton(layout);
    }
}

void HelpWindow::createMemo(const HelpWindowLayout& layout) {
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(QRect(layout.memoPosition, MemoSize));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setPlainText(helpText(topic_));
    Memo1->document()->setDocumentMargin(MemoTextMargin);
    // The operator may scroll, select and copy, but not change the text.
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines wrap at the memo's width, so the horizontal bar of the relay-modes window stays
    // empty; it is shown all the same, like the vertical one, to keep that window's look.
    const Qt::ScrollBarPolicy bars =
        layout.memoScrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    Memo1->setVerticalScrollBarPolicy(bars);
    Memo1->setHorizontalScrollBarPolicy(bars);
}

void HelpWindow::createButton(const HelpWindowLayout& layout) {
    Button1 = new QPushButton(QStringLiteral("Zamknij"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(QRect(layout.buttonPosition, ButtonSize));
    connect(Button1, &QPushButton::clicked, this, &HelpWindow::Button1Click);
}

void HelpWindow::Button1Click() {
    close();
}

} // namespace kpw
