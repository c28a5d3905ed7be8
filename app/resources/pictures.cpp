// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

namespace kpw {

namespace {

// One of the PNG files built into the program (app/resources).
QPixmap picture(const char* file) {
    return QPixmap(QStringLiteral(":/pictures/") + QLatin1String(file));
}

} // namespace

QPixmap appIconPicture() {
    return picture("icon.png");
}

QPixmap logoPicture() {
    return picture("logo.png");
}

QPixmap bellGlyph() {
    return picture("bell.png");
}

QPixmap chartGlyph() {
    return picture("chart.png");
}

QPixmap alarmPicture() {
    return picture("alarm.png");
}

QPixmap lampPicture() {
    return picture("lamp.png");
}

QPixmap aboutPicture() {
    return picture("about.png");
}

} // namespace kpw
