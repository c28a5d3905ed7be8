/*
 * Loads each picture from the program's Qt resources by a fixed path; a path not found there gives
 * a null QPixmap, not an error, and the GUI application object must exist first.
 */
#include "pictures.h"

namespace kpw {

QPixmap appIconPicture() {
    return QPixmap(QStringLiteral(":/kpw58/icon.png"));
}

QPixmap logoPicture() {
    return QPixmap(QStringLiteral(":/kpw58/logo.png"));
}

QPixmap bellGlyph() {
    return QPixmap(QStringLiteral(":/kpw58/bell.png"));
}

QPixmap chartGlyph() {
    return QPixmap(QStringLiteral(":/kpw58/chart.png"));
}

QPixmap alarmPicture() {
    return QPixmap(QStringLiteral(":/kpw58/alarm.png"));
}

QPixmap lampPicture() {
    return QPixmap(QStringLiteral(":/kpw58/lamp.png"));
}

QPixmap aboutPicture() {
    return QPixmap(QStringLiteral(":/kpw58/about.png"));
}

} // namespace kpw
