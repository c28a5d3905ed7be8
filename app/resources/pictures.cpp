#include "pictures.h"

namespace kpw {

QPixmap AppIconPicture() {
    return QPixmap(QStringLiteral(":/kpw58/icon.png"));
}

QPixmap LogoPicture() {
    return QPixmap(QStringLiteral(":/kpw58/logo.png"));
}

QPixmap BellGlyph() {
    return QPixmap(QStringLiteral(":/kpw58/bell.png"));
}

QPixmap ChartGlyph() {
    return QPixmap(QStringLiteral(":/kpw58/chart.png"));
}

QPixmap AlarmPicture() {
    return QPixmap(QStringLiteral(":/kpw58/alarm.png"));
}

QPixmap LampPicture() {
    return QPixmap(QStringLiteral(":/kpw58/lamp.png"));
}

QPixmap AboutPicture() {
    return QPixmap(QStringLiteral(":/kpw58/about.png"));
}

} // namespace kpw
