// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_drawing.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRadialGradient>
#include <QRect>
#include <vector>

namespace kpw::drawing {

namespace {

// Paints small pictures with QPainter on fresh pixmaps from canvas() and writes one of them as SVG
// text as well. The mark takes one route to both outputs: markSquare() places it, markShapes()
// turns the square into filled paths, and then either drawMark() fills them or markSvg()
// serialises them through svgPathData(). The other pictures are drawn directly in fixed pixel
// coordinates, so changing a size constant does not rescale what is drawn inside it. No state is
// kept between calls, but the drawing needs a running QGuiApplication for pixmaps and fonts.
const QColor Red(0xD0, 0x10, 0x10);
const QColor MakerBlue(0x1f, 0x4e, 0x8c);

constexpr int LogoWidth = 174;
constexpr int LogoHeight = 37;
constexpr int AlarmSize = 30;
constexpr int LampSize = 22;
constexpr int AboutWidth = 334;
constexpr int AboutHeight = 195;
// The part of the About picture that the About window shows.
constexpr QRect AboutVisibleArea(0, 0, 312, 153);

// The mark fills its square but for this margin, in units of a 32-pixel icon.
constexpr qreal MarkMargin = 1;
// The mark is laid out on a grid of 30 units across its square.
constexpr qreal MarkUnits = 30;

// A new QPixmap has undefined contents, so the fill must come before any painting, even when the
// background is to be transparent.
QPixmap canvas(int width, int height, const QColor& fill = Qt::transparent) {
    QPixmap pixmap(width, height);
    pixmap.fill(fill);
    return pixmap;
}

struct Shape {
    QPainterPath path;
    QColor fill;
};

// The logo mark: a white thermometer with a scale on a red rounded square, as filled shapes
// painted in order, so that the same shapes give the pixels and the SVG. No text, so no font
// has to be loaded for it.
std::vector<Shape> markShapes(const QRectF& r) {
    // Everything below scales with u. For the 32-pixel icon r is (1, 1, 30, 30), so u is 1, the
    // centre is (16, 16) and the bulb sits at (16, 23).
    const qreal u = r.width() / MarkUnits;
    const QPointF centre = r.center();
    const QPointF bulb(centre.x(), r.bottom() - 8 * u);
    std::vector<Shape> shapes;
    // Each call appends one shape, so the order of the calls is the stacking order: a later shape
    // covers the earlier ones.
    auto add = [&shapes](const QColor& fill, auto&& build) {
        QPainterPath path;
        build(path);
        shapes.push_back({path, fill});
    };
    add(Red, [&](QPainterPath& p) { p.addRoundedRect(r, r.width() / 6, r.height() / 6); });
    add(Qt::white, [&](QPainterPath& p) {
        p.addRoundedRect(QRectF(centre.x() - 3 * u, r.top() + 4 * u, 6 * u, 16 * u), 3 * u, 3 * u);
    });
    add(Qt::white, [&](QPainterPath& p) { p.addEllipse(bulb, 5.5 * u, 5.5 * u); });
    // The red column runs from y 10 to 22 in the 32-pixel icon and the inner bulb starts at 19.8,
    // so the two overlap and leave no white seam.
    add(Red, [&](QPainterPath& p) {
        p.addRect(QRectF(centre.x() - 1 * u, r.top() + 9 * u, 2 * u, 12 * u));
    });
    add(Red, [&](QPainterPath& p) { p.addEllipse(bulb, 3.2 * u, 3.2 * u); });
    QPainterPath ticks;
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + (7 + 4 * i) * u;
        ticks.moveTo(centre.x() + 5 * u, y);
        ticks.lineTo(centre.x() + 9 * u, y);
    }
    // Open lines enclose no area to fill, so the ticks are turned into their outline. The square
    // caps add half the stroke width at both ends: with u at 1, a tick from x 21 to 25 covers
    // 20.25 to 25.75.
    QPainterPathStroker stroker;
    stroker.setWidth(1.5 * u);
    stroker.setCapStyle(Qt::SquareCap);
    shapes.push_back({stroker.createStroke(ticks), Qt::white});
    return shapes;
}

void drawMark(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    for (const Shape& shape : markShapes(r))
        p.fillPath(shape.path, shape.fill);
}

// The margin grows with the size, which keeps the proportions: size 16 gives a margin of 0.5 and a
// square of 15, size 256 gives 8 and 240.
QRectF markSquare(qreal size) {
    const qreal margin = MarkMargin * size / AppIconSize;
    return QRectF(margin, margin, size - 2 * margin, size - 2 * margin);
}

// QByteArray::number() ignores the locale, so the decimal separator is a point, as SVG requires.
QByteArray svgNumber(qreal v) {
    return QByteArray::number(v, 'g', 6);
}

// Qt stores a cubic curve as one CurveToElement followed by two CurveToDataElements. Only the
// first gets a letter; the other two just add their points, giving "C x1 y1 x2 y2 x y". No closing
// Z is written, because a fill closes open subpaths by itself.
QByteArray svgPathData(const QPainterPath& path) {
    QByteArray d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            d += " M";
            break;
        case QPainterPath::LineToElement:
            d += " L";
            break;
        case QPainterPath::CurveToElement:
            d += " C";
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
        d += ' ' + svgNumber(e.x) + ' ' + svgNumber(e.y);
    }
    return d.trimmed();
}

} // namespace

QPixmap drawAppIcon(int size) {
    QPixmap pixmap = canvas(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, markSquare(size));
    return pixmap;
}

QPixmap drawLogo() {
    QPixmap pixmap = canvas(LogoWidth, LogoHeight, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // With a side of 33, u is 1.1 and the mark leaves 2 pixels free above and below in the height
    // of 37.
    drawMark(p, QRectF(2, 2, 33, 33));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(22);
    p.setFont(font);
    // Must follow drawMark(), which leaves the painter without a pen; text would not appear then.
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(QRectF(42, 0, LogoWidth - 42, LogoHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("KPW58"));
    return pixmap;
}

QPixmap drawBellGlyph() {
    QPixmap pixmap = canvas(GlyphSize, GlyphSize, Red);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath bell;
    bell.moveTo(4, 14);
    bell.cubicTo(6, 12, 5, 4, 10, 4);
    bell.cubicTo(15, 4, 14, 12, 16, 14);
    // Closing the path draws the flat lower edge from (16, 14) back to (4, 14).
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QPointF(10, 16), 2, 2);
    return pixmap;
}

QPixmap drawChartGlyph() {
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

QPixmap drawAlarm() {
    QPixmap pixmap = canvas(AlarmSize, AlarmSize, Red);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The bar ends at y 19 and the dot starts at 21.2, which keeps them apart; both are centred on
    // x 15.
    p.drawRoundedRect(QRectF(12.5, 4, 5, 15), 2, 2);
    p.drawEllipse(QPointF(15, 24), 2.8, 2.8);
    return pixmap;
}

QPixmap drawLamp() {
    QPixmap pixmap = canvas(LampSize, LampSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow is centred up and left of the lamp's own centre (11, 11), so the highlight looks
    // off-centre. Beyond its radius the gradient keeps the dark end colour.
    QRadialGradient glow(QPointF(9, 9), 11);
    glow.setColorAt(0, QColor(0xB0, 0xFF, 0xB0));
    glow.setColorAt(1, QColor(0x00, 0x90, 0x00));
    p.setPen(QPen(QColor(0x00, 0x50, 0x00), 1));
    p.setBrush(glow);
    // The 1-pixel outline reaches from 0.5 to 21.5, so it is not clipped by the 22-pixel canvas.
    p.drawEllipse(QRectF(1, 1, 20, 20));
    return pixmap;
}

// Everything that matters lies in the top-left part that the About window shows.
QPixmap drawAbout() {
    QPixmap picture = canvas(AboutWidth, AboutHeight, Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Logo band across the top.
    painter.fillRect(QRect(0, 0, AboutWidth, 40), MakerBlue);
    QFont title = painter.font();
    // Pixel sizes keep the text in step with the fixed pixel layout, whatever the screen's
    // resolution.
    title.setPixelSize(20);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(12, 0, AboutVisibleArea.width() - 24, 40),
                     Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("KPW58"));

    // This copy starts from the title font, so bold has to be switched off again.
    QFont body = painter.font();
    body.setPixelSize(13);
    body.setBold(false);
    painter.setFont(body);
    painter.setPen(Qt::black);
    // The area spans y 48 to 145, just above the closing rule, which is 2 pixels thick around y
    // 147.
    const QRect textArea(12, 48, AboutVisibleArea.width() - 24, AboutVisibleArea.height() - 56);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("KPW58 — przykładowy producent\n"
                                    "ul. Przykładowa 1, 00-000 Miasto\n"
                                    "tel. +48 00 000 00 00\n"
                                    "(dane przykładowe)"));

    painter.setPen(QPen(MakerBlue, 2));
    painter.drawLine(12, AboutVisibleArea.height() - 6, AboutVisibleArea.width() - 12,
                     AboutVisibleArea.height() - 6);
    return picture;
}

QByteArray markSvg() {
    const QByteArray size = QByteArray::number(AppIconSize);
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!-- The KPW58 monitor's mark, written by kpw58-pictures. -->\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                     size + "\" height=\"" + size + "\" viewBox=\"0 0 " + size + ' ' + size +
                     "\">\n";
    for (const Shape& shape : markShapes(markSquare(AppIconSize))) {
        // The rule is written out because the defaults differ: QPainterPath starts with odd-even,
        // SVG with nonzero.
        const char* rule = shape.path.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd";
        svg += "  <path fill=\"" + shape.fill.name().toLatin1() + "\" fill-rule=\"" + rule +
               "\" d=\"" + svgPathData(shape.path) + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace kpw::drawing
