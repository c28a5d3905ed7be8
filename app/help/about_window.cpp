// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_window.h"

#include "addresses.h"
#include "clickable_label.h"
#include "pictures.h"
#include "shell_open.h"
#include "window_look.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace kpw {

namespace {

// Builds the About window from fixed pixel positions and opens its links. The constructor creates
// the picture label, four caption and link pairs and the close button, then connects the clicks to
// the handlers. Each link handler passes an address constant to shellOpen, with the mail prefix in
// front for the two mail links. The picture itself is filled in by showEvent, so the label stays
// empty until the window is first shown.
constexpr QPoint ScreenPosition(682, 183);
constexpr QSize ClientSize(331, 282);
constexpr QRect PictureArea(8, 8, 312, 153);
constexpr QRect CloseButtonArea(128, 248, 80, 24);

// Left edges of the two label columns; the rows are 16 pixels apart.
constexpr int CaptionLeft = 24;
constexpr int LinkLeft = 106;
constexpr int ContactTop = 176;
constexpr int HomePageTop = 192;
constexpr int DocumentationTop = 208;
// The last row starts at 224, so with the 16-pixel step it ends at 240, which leaves 8 pixels
// above the close button at 248. Another row would need the button and the window height moved
// too.
constexpr int RemarksTop = 224;

// No layout manages these labels, so each one is placed by hand and sized to its text; without
// adjustSize() a longer caption could be cut off.
QLabel* addCaption(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TForm2::TForm2(QWidget* owner) : QWidget(owner, SecondaryWindowFlags) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("O programie"));
    prepareSecondaryWindow(this, ScreenPosition, ClientSize);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(PictureArea);
    // Natural size from the top-left corner, clipped by the control, never stretched.
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false);

    Label7 = addCaption(this, "Label7", QStringLiteral("Kontakt:"), CaptionLeft, ContactTop);
    Label8 = addLink("Label8", QString::fromUtf8(ContactMailAddress), LinkLeft, ContactTop);
    Label1 = addCaption(this, "Label1", QStringLiteral("Strona:"), CaptionLeft, HomePageTop);
    Label3 = addLink("Label3", QString::fromUtf8(HomePageAddress), LinkLeft, HomePageTop);
    Label2 =
        addCaption(this, "Label2", QStringLiteral("Dokumentacja:"), CaptionLeft, DocumentationTop);
    Label4 =
        addLink("Label4", QString::fromUtf8(DocumentationPageAddress), LinkLeft, DocumentationTop);
    Label6 = addCaption(this, "Label6", QStringLiteral("Uwagi:"), CaptionLeft, RemarksTop);
    Label5 = addLink("Label5", QString::fromUtf8(RemarksMailAddress), LinkLeft, RemarksTop);

    Button1 = new QPushButton(QStringLiteral("Zamknij"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(CloseButtonArea);

    connect(Label3, &ClickableLabel::clicked, this, &TForm2::Label3Click);
    connect(Label4, &ClickableLabel::clicked, this, &TForm2::Label4Click);
    connect(Label5, &ClickableLabel::clicked, this, &TForm2::Label5Click);
    connect(Label8, &ClickableLabel::clicked, this, &TForm2::Label8Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

// A link label shows its address in the system's hyperlink colour, underlined, with the hand
// cursor. Labels take no keyboard focus, so Button1 stays the window's only focusable control.
ClickableLabel* TForm2::addLink(const char* name, const QString& caption, int left, int top) {
    auto* label = new ClickableLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setText(caption);
    // Plain text keeps the address literal: with automatic detection, characters that look like
    // markup could be interpreted.
    label->setTextFormat(Qt::PlainText);
    // QLabel draws its text in the WindowText colour, so the palette's own Link colour is copied
    // into that role. The palette and the font below are copies and take effect when set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    label->move(left, top);
    // Comes after the text and the font, because both decide the size. The size is also the
    // clickable area: ClickableLabel ignores a release outside its rectangle.
    label->adjustSize();
    return label;
}

void TForm2::Label3Click() {
    shellOpen(QString::fromUtf8(HomePageAddress));
}

void TForm2::Label4Click() {
    shellOpen(QString::fromUtf8(DocumentationPageAddress));
}

// The label shows the bare address, so the prefix is joined here; without it the desktop would not
// be told that this is a mail address.
void TForm2::Label5Click() {
    shellOpen(QString::fromUtf8(MailtoPrefix) + QString::fromUtf8(RemarksMailAddress));
}

void TForm2::Label8Click() {
    shellOpen(QString::fromUtf8(MailtoPrefix) + QString::fromUtf8(ContactMailAddress));
}

void TForm2::Button1Click() {
    close();
}

// The null check makes later shows reuse the pixmap already set. If aboutPicture() gave a null
// pixmap, the next show would ask again.
void TForm2::showEvent(QShowEvent* event) {
    if (Image1->pixmap().isNull()) Image1->setPixmap(aboutPicture());
    QWidget::showEvent(event);
}

} // namespace kpw
