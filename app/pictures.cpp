/*
 * Paints the program's small pictures with QPainter at run time, so no image file is read for
 * them. Each picture function takes a filled pixmap from canvas, paints on it with antialiasing in
 * that picture's own pixel coordinates and returns it. The icon and the logo share drawMark, which
 * scales one mark to the rectangle it is given. A QPixmap needs the GUI application object, so
 * none of these may be called before it exists.
 */
#include "pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace kpw {

namespace {

const QColor Red(0xD0, 0x10, 0x10);

QPixmap canvas(int width, int height, const QColor& fill = Qt::transparent)
{
    // A new QPixmap holds undefined pixels until it is filled.
    QPixmap pixmap(width, height);
    pixmap.fill(fill);
    return pixmap;
}

// The logo mark: a white thermometer on a red rounded square. Drawn without text, so no font
// has to be loaded for it at start-up.
void drawMark(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Red);
    p.drawRoundedRect(r, r.width() / 6, r.height() / 6);
    // One thirtieth of the width, so the mark scales with r: 1 pixel in the icon's 30-pixel
    // square, 1.1 in the logo's 33.
    const qreal u = r.width() / 30.0;
    const QPointF centre = r.center();
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(centre.x() - 3 * u, r.top() + 4 * u, 6 * u, 16 * u), 3 * u, 3 * u);
    p.drawEllipse(QPointF(centre.x(), r.bottom() - 8 * u), 5.5 * u, 5.5 * u);
    // Red goes over the white shapes and leaves them a white rim. In units from the top of a
    // square r the column ends at 21 and the red bulb starts at 18.8, so the two join.
    p.setBrush(Red);
    p.drawRect(QRectF(centre.x() - 1 * u, r.top() + 9 * u, 2 * u, 12 * u));
    p.drawEllipse(QPointF(centre.x(), r.bottom() - 8 * u), 3.2 * u, 3.2 * u);
    p.setPen(QPen(Qt::white, 1.5 * u));
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + (7 + 4 * i) * u;
        p.drawLine(QPointF(centre.x() + 5 * u, y), QPointF(centre.x() + 9 * u, y));
    }
}

} // namespace

QPixmap AppIconPicture()
{
    QPixmap pixmap = canvas(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, QRectF(1, 1, 30, 30));
    return pixmap;
}

QPixmap LogoPicture()
{
    QPixmap pixmap = canvas(174, 37, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, QRectF(2, 2, 33, 33));
    // The same face and size as the connection indicator, so no extra font is loaded.
    QFont font(QStringLiteral("Arial"));
    // A pixel size, so the text fits the fixed 37-pixel height at any screen resolution.
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(QRectF(42, 0, 132, 37), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("KPW58"));
    return pixmap;
}

QPixmap BellGlyph()
{
    QPixmap pixmap = canvas(GlyphSize, GlyphSize, Red);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath bell;
    bell.moveTo(4, 14);
    // The two curves mirror each other about x = 10; closeSubpath adds the straight lower edge.
    bell.cubicTo(6, 12, 5, 4, 10, 4);
    bell.cubicTo(15, 4, 14, 12, 16, 14);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QPointF(10, 16), 2, 2);
    return pixmap;
}

QPixmap ChartGlyph()
{
    QPixmap pixmap = canvas(GlyphSize, GlyphSize, Red);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(3, 3, 3, 17);
    p.drawLine(3, 17, 17, 17);
    const QPointF line[] = {{4, 14}, {8, 9}, {11, 12}, {16, 5}};
    p.drawPolyline(line, 4);
    return pixmap;
}

QPixmap AlarmPicture()
{
    QPixmap pixmap = canvas(30, 30, Red);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12.5, 4, 5, 15), 2, 2);
    p.drawEllipse(QPointF(15, 24), 2.8, 2.8);
    return pixmap;
}

QPixmap LampPicture()
{
    QPixmap pixmap = canvas(22, 22);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the lamp's centre at (11, 11), which puts the
    // bright spot off-centre.
    QRadialGradient glow(QPointF(9, 9), 11);
    glow.setColorAt(0, QColor(0xB0, 0xFF, 0xB0));
    glow.setColorAt(1, QColor(0x00, 0x90, 0x00));
    p.setPen(QPen(QColor(0x00, 0x50, 0x00), 1));
    p.setBrush(glow);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    return pixmap;
}

} // namespace kpw
