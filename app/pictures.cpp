#include "pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace kpw {

namespace {

const QColor Red(0xD0, 0x10, 0x10);

QPixmap canvas(int width, int height, const QColor& fill = Qt::transparent)
{
    QPixmap pixmap(width, height);
    pixmap.fill(fill);
    return pixmap;
}

void drawMark(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Red);
    p.drawRoundedRect(r, r.width() / 6, r.height() / 6);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(int(r.height() * 0.42));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("K58"));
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
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(20);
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
    QRadialGradient glow(QPointF(9, 9), 11);
    glow.setColorAt(0, QColor(0xB0, 0xFF, 0xB0));
    glow.setColorAt(1, QColor(0x00, 0x90, 0x00));
    p.setPen(QPen(QColor(0x00, 0x50, 0x00), 1));
    p.setBrush(glow);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    return pixmap;
}

} // namespace kpw
