/*
 * Paints the About picture onto a new pixmap: a coloured band with a title, a block of contact
 * text and a closing line. Texts and line are placed from VisibleArea, not from the pixmap's size,
 * so they stay within the part that is shown.
 */
#include "about_picture.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRect>

namespace kpw {

namespace {

// The part of the picture that the About window shows.
constexpr QRect VisibleArea(0, 0, 312, 153);

const QColor MakerBlue(0x1f, 0x4e, 0x8c);

} // namespace

// Needs the application object to exist already, as QPixmap does.
QPixmap DrawAboutPicture() {
    QPixmap picture(AboutPictureWidth, AboutPictureHeight);
    picture.fill(Qt::white);

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Logo band across the top.
    painter.fillRect(QRect(0, 0, AboutPictureWidth, 40), MakerBlue);
    QFont title = painter.font();
    title.setPixelSize(20);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(12, 0, VisibleArea.width() - 24, 40), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("KPW58"));

    QFont body = painter.font();
    body.setPixelSize(13);
    body.setBold(false);
    painter.setFont(body);
    painter.setPen(Qt::black);
    // The area is 288 wide and 97 high, so it ends at y = 145, just above the two-pixel line drawn
    // at y = 147. A longer text would be clipped there.
    const QRect textArea(12, 48, VisibleArea.width() - 24, VisibleArea.height() - 56);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("KPW58 — przykładowy producent\n"
                                    "ul. Przykładowa 1, 00-000 Miasto\n"
                                    "tel. +48 00 000 00 00\n"
                                    "(dane przykładowe)"));

    painter.setPen(QPen(MakerBlue, 2));
    painter.drawLine(12, VisibleArea.height() - 6, VisibleArea.width() - 12,
                     VisibleArea.height() - 6);
    return picture;
}

} // namespace kpw
