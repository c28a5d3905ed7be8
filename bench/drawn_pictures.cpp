// SPDX-License-Identifier: GPL-3.0-or-later
// The other way to get the windows' pictures: drawing them at start, as the program once did.
// Linked into kpw58-startup-probe-drawn ahead of the app libraries, these definitions take the
// place of the loading ones in kpw58_pictures, so the two probes differ only in this.
#include "picture_drawing.h"
#include "pictures.h"

namespace kpw {

QPixmap appIconPicture() {
    return drawing::drawAppIcon();
}

QPixmap logoPicture() {
    return drawing::drawLogo();
}

QPixmap bellGlyph() {
    return drawing::drawBellGlyph();
}

QPixmap chartGlyph() {
    return drawing::drawChartGlyph();
}

QPixmap alarmPicture() {
    return drawing::drawAlarm();
}

QPixmap lampPicture() {
    return drawing::drawLamp();
}

QPixmap aboutPicture() {
    return drawing::drawAbout();
}

} // namespace kpw
