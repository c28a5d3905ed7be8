// The other way to get the windows' pictures: drawing them at start, as the program once did.
// Linked into kpw58-startup-probe-drawn ahead of the app libraries, these definitions take the
// place of the loading ones in kpw58_pictures, so the two probes differ only in this.
#include "picture_drawing.h"
#include "pictures.h"

namespace kpw {

QPixmap AppIconPicture() {
    return drawing::DrawAppIcon();
}

QPixmap LogoPicture() {
    return drawing::DrawLogo();
}

QPixmap BellGlyph() {
    return drawing::DrawBellGlyph();
}

QPixmap ChartGlyph() {
    return drawing::DrawChartGlyph();
}

QPixmap AlarmPicture() {
    return drawing::DrawAlarm();
}

QPixmap LampPicture() {
    return drawing::DrawLamp();
}

QPixmap AboutPicture() {
    return drawing::DrawAbout();
}

} // namespace kpw
